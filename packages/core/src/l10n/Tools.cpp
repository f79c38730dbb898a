/*
 * Words the errors met while finding, downloading, unpacking, installing or removing outside
 * tools. The constant pairs leave through one accessor, which allAreas() calls.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// The first two keys differ in their specifiers alone, and that makes them two entries: with one
// value the text asks for an installed copy, with two it also quotes an install command. Dropping
// the specifiers from the keys would make them the same. In downloadFailed the number is the HTTP
// status, so 404 reads "The download failed (HTTP 404)."
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Errors of the tool manager
    {"tools.error.noDownload %@",
     "No verified download is available for %@ on this computer. Pick a copy of it that is already installed."},
    {"tools.error.noDownload %@ %@",
     "No verified download is available for %@ on this computer. Install it with “%@”, or pick a copy of it that "
     "is already installed."},
    {"tools.error.downloadFailed %lld", "The download failed (HTTP %lld). Check the connection and try again."},
    {"tools.error.extractionFailed %@", "Unpacking the archive failed: %@"},
    {"tools.error.executableMissing %@",
     "The archive is not laid out as expected: it has no %@. Nothing was installed."},
    {"tools.error.notExecutable %@", "%@ is not an executable file."},
    {"tools.error.notInstalledByPalvex %@", "%@ was not installed by Palvex, so it cannot be removed here."},
    {"tools.error.homebrewFailed %@", "Homebrew could not install the tool: %@"},
    {"tools.error.pathNotUTF8 %@",
     "The location of %@ contains characters that cannot be saved. Move or rename it and pick it again."},
    {"tools.error.checksumMismatch",
     "The downloaded file did not match its recorded checksum, so it was discarded. Try again later."},
    {"tools.error.homebrewMissing", "Homebrew is not installed on this computer."},
});

}  // namespace

// Keys under "tools." also come from ToolsPage.cpp and ScriptActions.cpp, so compare a new key
// with those files as well.
std::span<const L10nEntry> toolsTexts() { return kTexts; }

}  // namespace palvex::l10n
