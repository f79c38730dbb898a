#pragma once

// A desktop of the test's own for the desktop tests: an X server (Xvfb) on a
// display number it picks itself, a small window manager (openbox) on it, and
// the programs a user meets there, each started with the private home, on
// the test's private session bus:
// - the real file manager, loading the module installed in a private
//   extension folder (bound over the system's folder for it alone);
// - the built palvex program in the background, with its debug log;
// - xdotool for keys and clicks, and the X tools that read windows.
// Nothing reaches another display, bus or file manager on the computer. Every
// program started is ended (and waited for) with the session.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::e2e {

// Generous: only a broken program reaches it.
inline constexpr std::chrono::seconds desktopLimit{30};

// A window's place on the screen.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class DesktopSession {
 public:
  // Nothing runs yet; `home` and `scratch` outlive the session.
  DesktopSession(const testing::ScopedHome& home, std::filesystem::path scratch);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Starts the X server and the window manager; none when both run, else
  // why the X server could not start (the tests skip then). Throws
  // std::runtime_error when the window manager does not start.
  std::optional<std::string> start();

  // ":N".
  const std::string& display() const { return display_; }

  // The environment of every desktop program: the private home, the display,
  // and nothing of the surrounding desktop.
  std::map<std::string, std::string> environment() const;

  // Installs the module the way ./scripts/run does (cmake --install, here
  // into a staging folder) and returns the folder the file manager will load
  // it from: the staged system extension folder.
  std::filesystem::path installModule();

  // Starts the file manager on `folder` in a window of its own, with the
  // module of `extensions` (from installModule) in place of the system's;
  // returns once that window shows. Throws std::runtime_error when it does
  // not.
  void openFileManager(const std::filesystem::path& extensions, const std::filesystem::path& folder);
  // The file manager's process.
  int fileManagerPid() const;
  // Runs `program` with `arguments` where the file manager runs: with the
  // same private extension folder in place of the system's. Its exit status
  // and standard output.
  std::pair<int, std::string> runBesideFileManager(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments);

  // Starts the built program in the background on this display with its
  // debug log on its output, and `extra` over its environment; returns once
  // its environment is ready.
  testing::ChildProcess& startProgram(const std::map<std::string, std::string>& extra = {});
  testing::ChildProcess& program() { return *program_; }

  // Runs an X tool (xdotool, xprop) on this display; its standard output,
  // and an added test failure when it fails.
  std::string tool(const std::string& name, const std::vector<std::string>& arguments);

  // The mapped windows of the process `pid`.
  std::vector<std::string> visibleWindowsOf(int pid);
  std::optional<WindowGeometry> geometry(const std::string& window);
  // The file manager's window (its one window).
  std::string fileManagerWindow();
  // Waits until something is drawn at `x`, `y` from the corner of the file
  // manager's window (an item, once the folder has been read); true once it is.
  bool waitUntilDrawn(int x, int y);
  // Right-clicks the file manager's window at `x`, `y` from its corner, once
  // something is drawn there, and waits for its menu; the menu's window once
  // it shows.
  std::optional<std::string> openContextMenu(int x, int y);

  // Whether the screen's strip of `width` x `height` at `x`, `y` is darker
  // than plain white: a line is drawn across it.
  bool lineDrawnAt(int x, int y, int width, int height);
  // Waits until `window` has the keyboard focus; true once it has.
  bool waitForFocus(const std::string& window);
  // Clicks with `button` at the screen position.
  void click(int x, int y, int button = 1);
  // Presses keys, as named by xdotool ("Return", "shift+F10").
  void keys(const std::vector<std::string>& names);
  // Writes a small PNG picture with vips.
  void makePicture(const std::filesystem::path& file);
  // Saves the screen as build folder's screenshots/<name>.png.
  void screenshot(const std::string& name);

 private:
  const testing::ScopedHome& home_;
  std::filesystem::path scratch_;
  std::filesystem::path logs_;
  std::string display_;
  std::filesystem::path extensions_;
  std::unique_ptr<testing::ChildProcess> server_;
  std::unique_ptr<testing::ChildProcess> windowManager_;
  std::unique_ptr<testing::ChildProcess> fileManager_;
  std::unique_ptr<testing::ChildProcess> program_;
};

}  // namespace palvex::e2e
