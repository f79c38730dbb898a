#pragma once

// Installed applications as the desktop knows them: the desktop entries in
// $XDG_DATA_HOME/applications and the "applications" folders of
// $XDG_DATA_DIRS, found through GIO. An application's "location" is its
// desktop file. GIO reads the folders once per process and then follows
// their changes.

#include <filesystem>
#include <functional>
#include <memory>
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

// The newest release's version in the application's AppStream metadata
// ("<component ID>.metainfo.xml", or the older ".appdata.xml", in the
// "metainfo" or "appdata" folder of the data folders): the first <release>
// of <releases>, which lists the newest first. None when there is no such
// file or it names no release.
std::optional<std::string> releaseVersion(std::string_view componentID);

// Starts the application of the desktop file without files or URLs. False
// when it could not be started.
bool launch(const std::filesystem::path& file);

// Calls `onChange` whenever the installed applications change (an entry is
// added, changed or removed) while the returned object lives. The calls come
// through the main loop of the thread that makes the observation (the main
// thread); make and drop it there. An exception from `onChange` is dropped.
class ChangeObservation {
 public:
  ChangeObservation() = default;
  ~ChangeObservation();
  ChangeObservation(ChangeObservation&& other) noexcept;
  ChangeObservation& operator=(ChangeObservation&& other) noexcept;
  ChangeObservation(const ChangeObservation&) = delete;
  ChangeObservation& operator=(const ChangeObservation&) = delete;

 private:
  friend ChangeObservation observeChanges(std::function<void()> onChange);
  struct State;
  std::unique_ptr<State> state_;
};
[[nodiscard]] ChangeObservation observeChanges(std::function<void()> onChange);

}  // namespace DesktopApplications

}  // namespace palvex
