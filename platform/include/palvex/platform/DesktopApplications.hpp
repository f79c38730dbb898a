#pragma once

// Installed applications as the desktop knows them: the desktop entries in
// $XDG_DATA_HOME/applications and the "applications" folders of
// $XDG_DATA_DIRS, found through GIO. An application's "location" is its
// desktop file. GIO reads the folders once per process and then follows
// their changes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace palvex {

struct DesktopApplication {
  // The desktop-file ID ("org.gnome.Terminal.desktop"); empty for a file
  // outside the applications folders.
  std::string id;
  std::filesystem::path file;
  std::string name;  // the entry's Name in the current locale

  bool operator==(const DesktopApplication&) const = default;
};

namespace DesktopApplications {

// The application installed under the desktop-file ID. None when there is no
// such entry, or it is hidden, no application entry, or its TryExec program
// is missing.
std::optional<DesktopApplication> find(std::string_view desktopFileID);

// The application that opens URLs of the scheme ("x-scheme-handler/<scheme>"),
// as the user's default or the first one installed that claims it; none when
// nothing claims it.
std::optional<DesktopApplication> handler(std::string_view scheme);

// The application entry in this desktop file, wherever it lies; none when the
// file is not a usable application entry.
std::optional<DesktopApplication> read(const std::filesystem::path& file);

}  // namespace DesktopApplications

}  // namespace palvex
