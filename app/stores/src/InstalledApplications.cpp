/*
 * Translates between the identifiers this program uses for applications and the desktop entries
 * installed on the system. Lookups by identifier pass the known desktop-file IDs to
 * DesktopApplications, which does the searching. In the other direction, read turns a desktop file
 * into an identifier and a name, preferring a known identifier. The functions keep no state of
 * their own.
 */
#include "palvex/stores/InstalledApplications.hpp"

#include <algorithm>

#include "palvex/core/catalogue/KnownApplication.hpp"
#include "palvex/core/channel/OpenApps.hpp"
#include "palvex/platform/DesktopApplications.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::InstalledApplications {

namespace {

constexpr std::string_view kSuffix = ".desktop";

// The known identifier installed under a desktop-file ID, or none.
std::optional<std::string> knownIdentifier(std::string_view desktopFileID) {
  // The call is qualified because InstalledApplications has its own desktopFileIDs, which
  // unqualified lookup would find first.
  auto lists = [&](const std::string& identifier) {
    const auto& ids = palvex::desktopFileIDs(identifier);
    return std::find(ids.begin(), ids.end(), desktopFileID) != ids.end();
  };
  // Terminals are searched before editors and the first match wins, so the catalogue's order
  // decides if two identifiers list the same ID.
  for (KnownTerminal terminal : knownTerminals)
    for (const auto& identifier : bundleIdentifiers(terminal))
      if (lists(identifier)) return identifier;
  for (KnownApplication editor : knownEditors)
    for (const auto& identifier : bundleIdentifiers(editor))
      if (lists(identifier)) return identifier;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> desktopFileIDs(std::string_view identifier) {
  return DesktopApplications::desktopFileIDs(identifier, palvex::desktopFileIDs(identifier));
}

std::optional<std::filesystem::path> applicationFile(std::string_view identifier) {
  if (auto application = DesktopApplications::installed(identifier, palvex::desktopFileIDs(identifier)))
    return application->file;
  return std::nullopt;
}

std::optional<DesktopApplication> installedApplication(std::string_view identifier) {
  return DesktopApplications::installed(identifier, palvex::desktopFileIDs(identifier));
}

std::optional<DesktopApplication> SchemeApplicationLookup::find(std::string_view identifier,
                                                                std::string_view scheme) const {
  if (schemeHandler) {
    if (auto handler = schemeHandler(scheme)) {
      const auto ids = desktopFileIDs(identifier);
      // The handler of the scheme counts only if it is the application asked about; another
      // program handling the scheme falls through to the lookup by identifier. A handler without
      // an ID cannot be matched.
      if (!handler->id.empty() && std::find(ids.begin(), ids.end(), handler->id) != ids.end()) return handler;
    }
  }
  if (!bundleLookup) return std::nullopt;
  return bundleLookup(identifier);
}

std::optional<std::string> releaseVersion(const DesktopApplication& application) {
  std::string_view component = application.id;
  if (component.empty()) return std::nullopt;
  // The suffix is dropped before the query: org.example.Tool.desktop is looked up as
  // org.example.Tool.
  if (component.ends_with(kSuffix)) component.remove_suffix(kSuffix.size());
  return DesktopApplications::releaseVersion(component);
}

std::optional<Entry> read(const std::filesystem::path& desktopFile) {
  const auto application = DesktopApplications::read(desktopFile);
  if (!application) return std::nullopt;
  Entry entry;
  if (application->id.empty()) {
    // Without an ID the file's own path serves as the identifier.
    entry.identifier = application->file.native();
  } else if (auto known = knownIdentifier(application->id)) {
    entry.identifier = *known;
  } else {
    entry.identifier = application->id;
    // An application outside the catalogue is named by its ID less the suffix, so example.desktop
    // becomes example.
    if (entry.identifier.ends_with(kSuffix)) entry.identifier.resize(entry.identifier.size() - kSuffix.size());
  }
  entry.name = application->name.empty() ? desktopFile.stem().string() : application->name;
  // Checked last, because the path, the ID and the file's stem can each bring in bytes that are
  // not UTF-8.
  if (!isValidUTF8(entry.identifier) || !isValidUTF8(entry.name)) return std::nullopt;
  return entry;
}

}  // namespace palvex::InstalledApplications
