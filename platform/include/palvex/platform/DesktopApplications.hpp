#pragma once

// Installed applications as the desktop knows them: the desktop entries in
// $XDG_DATA_HOME/applications and the "applications" folders of
// $XDG_DATA_DIRS, found through GIO. An application's "location" is its
// desktop file. GIO reads the folders once per process and then follows
// their changes.
//
// What "installed" means, for every caller: a desktop-file ID is installed
// when the first entry with that ID, in the order of $XDG_DATA_HOME and then
// $XDG_DATA_DIRS, is an application entry (Type=Application) and not hidden
// (Hidden=true deletes the ID, entries further down included). An entry
// whose TryExec program is missing is passed over, so one further down may
// stand in. NoDisplay and OnlyShowIn/NotShowIn only keep an entry out of
// menus: such an application is installed. A desktop file named by its path
// is installed when it passes the same checks itself.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The application installed under the desktop-file ID; none when it is not
// installed.
std::optional<DesktopApplication> find(std::string_view desktopFileID);

// The desktop-file IDs under which an application identifier stored in
// documents is looked for, in order: `knownIDs`, the IDs the table of known
// applications gives for it, when there are any; else the identifier itself
// when it is already a desktop-file ID ("org.gnome.eog.desktop"), then the
// identifier plus ".desktop" (the usual naming of desktop files by
// application ID). None for an empty identifier or an absolute path.
std::vector<std::string> desktopFileIDs(std::string_view identifier, const std::vector<std::string>& knownIDs);

// The installed application that an identifier stored in documents names:
// the first of its desktop-file IDs (above) that find() gives; for an
// absolute path (an entry the user picked outside the applications folders),
// that desktop file when read() accepts it. None when it is not installed.
std::optional<DesktopApplication> installed(std::string_view identifier, const std::vector<std::string>& knownIDs);

// The application that opens URLs of the scheme ("x-scheme-handler/<scheme>"),
// as the user's default or the first one installed that claims it; none when
// nothing claims it.
std::optional<DesktopApplication> handler(std::string_view scheme);

// The application entry in this desktop file, wherever it lies; none when the
// file is not an installed application entry (see above). Its ID is empty
// unless find() leads back to this very file.
std::optional<DesktopApplication> read(const std::filesystem::path& file);

// The newest release's version in the application's AppStream metadata
// ("<component ID>.metainfo.xml", or the older ".appdata.xml", in the
// "metainfo" or "appdata" folder of the data folders): the first <release>
// of <releases>, which lists the newest first. None when there is no such
// file or it names no release.
std::optional<std::string> releaseVersion(std::string_view componentID);

// The installed applications that belong in menus (not NoDisplay, shown on
// this desktop), sorted by name in natural order. Reads the applications
// folders the first time in a process: call it off the main thread.
std::vector<DesktopApplication> all();
// Starts the application of the desktop file without files or URLs. False
// when it could not be started.
bool launch(const std::filesystem::path& file);

// Opens an https address with the user's default handler for it (the web
// browser). False, opening nothing, for any other scheme, an address without
// a host, or when no handler could be started.
bool openWebPage(std::string_view url);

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
