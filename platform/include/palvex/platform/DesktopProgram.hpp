#pragma once

// What starting a desktop entry would run, and file locations written the
// way the desktop writes them: for callers that run a desktop application's
// program themselves (without a window, with their own arguments) instead of
// launching the entry.

#include <filesystem>
#include <optional>
#include <string>

namespace palvex::DesktopProgram {

// The program that the entry's Exec line starts: its first word, taken as it
// stands when absolute, otherwise looked up in the search path (PATH), with
// symbolic links resolved. None when the file is no usable application entry
// (DesktopApplications::read) or the program is not found. Reads the disk;
// callable from any thread; never throws.
std::optional<std::filesystem::path> executable(const std::filesystem::path& desktopFile);

// The "file://" URI of an absolute path, as GLib writes it: every byte outside
// the set URIs may hold percent-encoded, so any path (UTF-8 or not) gives
// ASCII text. Throws std::invalid_argument for a relative path.
std::string fileURI(const std::filesystem::path& path);

}  // namespace palvex::DesktopProgram
