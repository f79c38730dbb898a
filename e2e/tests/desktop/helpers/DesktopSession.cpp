/*
 * Runs a private X desktop out of child processes and drives it from outside. start() brings up
 * the display and then the window manager; the file manager and the program are started onto that
 * display later, each with its own log file. The environment handed to them and to the helper
 * tools carries display_, so start() has to succeed first. Input goes in through xdotool and the
 * screen is read back with ImageMagick's import, with polling up to desktopLimit where something
 * has to appear. A missing or failing X server is returned as a reason, other start-up failures
 * throw, and a failing xdotool call is recorded as a test failure.
 */
#include "helpers/DesktopSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "palvex/support/FileURL.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/testing/ProgramBus.hpp"

namespace palvex::e2e {

namespace fs = std::filesystem;
using testing::ChildProcess;

namespace {

// The program on the search path, or none.
std::optional<fs::path> onSearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty or relative entry would depend on the current folder, and run() starts its programs
    // in "/", where such a path could name something else.
    if (folder.empty() || folder.front() != '/') continue;
    const fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Throws where onSearchPath() returns nothing. start() looks for Xvfb with onSearchPath() itself,
// because a missing X server is a reason to skip and not an error.
fs::path required(const std::string& name) {
  auto found = onSearchPath(name);
  if (!found) throw std::runtime_error(name + " is not installed (scripts/packages.txt lists it)");
  return *found;
}

ProcessRunner::Output run(const fs::path& program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment) {
  ProcessRunner::Options options;
  options.executable = FileURL::path(program.string());
  options.arguments = arguments;
  options.workingDirectory = FileURL::path("/", true);
  options.environment = environment;
  // count() drops the unit, so this number changes meaning if the duration type of desktopLimit
  // does.
  options.timeout = static_cast<double>(desktopLimit.count());
  return ProcessRunner::run(options, {});
}

// The display number Xvfb wrote on its output (-displayfd 2), once it has.
std::optional<std::string> displayNumber(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Other messages share the stream, so a line counts when it is digits alone: "99" is taken,
    // "error 99" is passed over.
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
  }
  return std::nullopt;
}

}  // namespace

DesktopSession::DesktopSession(const testing::ScopedHome& home, fs::path scratch)
    : home_(home), scratch_(std::move(scratch)), logs_(home.home() / "desktop-logs") {
  fs::create_directories(logs_);
  fs::create_directories(home_.runtimeDir());
  // This replaces the mode with 0700: a runtime folder is expected to be open to its owner alone.
  fs::permissions(home_.runtimeDir(), fs::perms::owner_all);
}

// After a start() that gave up early some of these pointers are still null, and reset() then does
// nothing.
DesktopSession::~DesktopSession() {
  // The programs first, the window manager, then the display they drew on.
  program_.reset();
  fileManager_.reset();
  windowManager_.reset();
  server_.reset();
}

std::optional<std::string> DesktopSession::start() {
  const auto xvfb = onSearchPath("Xvfb");
  if (!xvfb) return "Xvfb is not installed";
  // With -displayfd the server picks a free display number itself and writes it to descriptor 2,
  // so sessions running side by side do not fight over one.
  server_ = std::make_unique<ChildProcess>(
      *xvfb, std::vector<std::string>{"-displayfd", "2", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
      std::map<std::string, std::string>{}, logs_ / "xvfb.txt");
  std::optional<std::string> number;
  // The zero-length waitForExit() is a poll: a server that dies at once ends the wait early, with
  // its output as the reason.
  testing::waitUntil([&] { return (number = displayNumber(server_->output())).has_value() ||
                                  server_->waitForExit(std::chrono::milliseconds(0)).has_value(); },
                     desktopLimit);
  if (!number) return "Xvfb did not start: " + server_->output();
  // Has to be set before environment() is called for the window manager below, which would
  // otherwise get an empty DISPLAY.
  display_ = ":" + *number;

  // openbox runs the startup command once it is up, so the file's appearance is the signal. The
  // path goes into that command unquoted and must hold no spaces.
  const fs::path ready = logs_ / "window-manager-ready";
  windowManager_ = std::make_unique<ChildProcess>(
      required("openbox"), std::vector<std::string>{"--sm-disable", "--startup", "touch " + ready.string()},
      environment(), logs_ / "openbox.txt");
  if (!testing::waitUntil([&] { return fs::exists(ready); }, desktopLimit)) {
    throw std::runtime_error("the window manager did not start: " + windowManager_->output());
  }
  return std::nullopt;
}

// Built anew on each call, so callers can add to their copy. The desktop variables are overwritten
// to keep the session running the tests from leaking in, such as its Wayland display or its
// desktop's theme.
std::map<std::string, std::string> DesktopSession::environment() const {
  auto environment = testing::privateHomeEnvironment(home_, scratch_);
  environment["DISPLAY"] = display_;
  environment["WAYLAND_DISPLAY"] = "";
  environment["QT_QPA_PLATFORM"] = "xcb";
  environment["XDG_RUNTIME_DIR"] = home_.runtimeDir().string();
  environment["XDG_SESSION_TYPE"] = "x11";
  environment["XDG_CURRENT_DESKTOP"] = "";
  return environment;
}

fs::path DesktopSession::installModule() {
  const fs::path staging = home_.home() / "staging";
  auto environment = this->environment();
  environment["DESTDIR"] = staging.string();
  const auto output = run(PALVEX_CMAKE, {"--install", PALVEX_BUILD_TREE, "--component", "files-extension"},
                          environment);
  EXPECT_TRUE(output.isSuccess()) << output.standardOutput << output.standardError;
  // relative_path() drops the leading slash. Without it the join would discard the staging folder:
  // staging / "/usr/lib/x" is "/usr/lib/x", while staging / "usr/lib/x" stays inside.
  extensions_ = staging / fs::path(PALVEX_NAUTILUS_EXTENSION_DIR).relative_path();
  return extensions_;
}

void DesktopSession::openFileManager(const fs::path& extensions, const fs::path& folder) {
  // Kept for runBesideFileManager(), which must show its program the same extension folder.
  extensions_ = extensions;
  auto environment = this->environment();
  // GTK's own renderer, no accessibility bus, settings in memory, no
  // desktop file-system daemons: nothing outside this desktop.
  environment["GDK_BACKEND"] = "x11";
  environment["GSK_RENDERER"] = "cairo";
  environment["GTK_A11Y"] = "none";
  environment["NO_AT_BRIDGE"] = "1";
  environment["GSETTINGS_BACKEND"] = "memory";
  environment["GIO_USE_VFS"] = "local";
  // This child's pid is used as the file manager's own, for its windows and its memory map, so the
  // wrapper has to turn into the file manager and not start it as a child.
  fileManager_ = std::make_unique<ChildProcess>(
      PALVEX_PRIVATE_EXTENSIONS,
      std::vector<std::string>{extensions.string(), required("nautilus").string(), "--new-window", folder.string()},
      environment, logs_ / "nautilus.txt");
  std::string window;
  testing::waitUntil(
      [&] {
        window = tool("xdotool", {"search", "--onlyvisible", "--class", "org.gnome.Nautilus"});
        return !window.empty() || fileManager_->waitForExit(std::chrono::milliseconds(0)).has_value();
      },
      desktopLimit);
  if (window.empty()) throw std::runtime_error("the file manager shows no window: " + fileManager_->output());
}

int DesktopSession::fileManagerPid() const { return fileManager_ ? fileManager_->pid() : -1; }

std::pair<int, std::string> DesktopSession::runBesideFileManager(const fs::path& program,
                                                                 const std::vector<std::string>& arguments) {
  // The wrapper takes the extension folder first, then the command to run with it, as in
  // openFileManager().
  std::vector<std::string> wrapped = {extensions_.string(), program.string()};
  wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
  const auto output = run(PALVEX_PRIVATE_EXTENSIONS, wrapped, environment());
  return {output.exitCode, output.standardOutput + output.standardError};
}

ChildProcess& DesktopSession::startProgram(const std::map<std::string, std::string>& extra) {
  auto environment = this->environment();
  environment["PALVEX_LOG_STDERR"] = "1";
  environment["PALVEX_LOG_LEVEL"] = "debug";
  // Applied last, so a test's value wins over the defaults, as with XDG_CURRENT_DESKTOP set to
  // "GNOME".
  for (const auto& [name, value] : extra) environment[name] = value;
  // The new process is created before the assignment destroys the previous one, and both use the
  // same log file. A test that restarts the program should see the old one exit first. The
  // returned reference lasts until the next call.
  program_ = std::make_unique<ChildProcess>(PALVEX_PROGRAM, std::vector<std::string>{"--background"}, environment,
                                            logs_ / "program.txt");
  if (!program_->waitForOutput("Environment ready", desktopLimit)) {
    throw std::runtime_error("the program did not start: " + program_->output());
  }
  return *program_;
}

std::string DesktopSession::tool(const std::string& name, const std::vector<std::string>& arguments) {
  const auto output = run(required(name), arguments, environment());
  // xdotool's search ends with 1 when it finds nothing.
  const bool searched = !arguments.empty() && arguments.front() == "search";
  // A failure is recorded without stopping the test, and the output is returned all the same, so
  // callers must cope with an empty string.
  if (!output.isSuccess() && !(searched && output.exitCode == 1)) {
    ADD_FAILURE() << name << " failed: " << output.standardError;
  }
  return output.standardOutput;
}

std::vector<std::string> DesktopSession::visibleWindowsOf(int pid) {
  std::istringstream lines(tool("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid)}));
  std::vector<std::string> windows;
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) windows.push_back(line);
  }
  return windows;
}

std::optional<WindowGeometry> DesktopSession::geometry(const std::string& window) {
  std::istringstream lines(tool("xdotool", {"getwindowgeometry", "--shell", window}));
  std::map<std::string, int> values;
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    // Lines look like WIDTH=640: the name before the sign becomes the key and 640 the value.
    if (equals != std::string::npos) values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
  }
  if (!values.contains("WIDTH")) return std::nullopt;
  return WindowGeometry{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

std::string DesktopSession::fileManagerWindow() {
  std::istringstream lines(tool("xdotool", {"search", "--onlyvisible", "--class", "org.gnome.Nautilus"}));
  std::string window;
  std::getline(lines, window);
  return window;
}

bool DesktopSession::waitUntilDrawn(int x, int y) {
  const auto frame = geometry(fileManagerWindow());
  if (!frame) return false;
  // Drawn: the square around the point is no longer all background.
  const std::string square = "40x40+" + std::to_string(frame->x + x - 20) + "+" + std::to_string(frame->y + y - 20);
  return testing::waitUntil(
      [&] {
        const auto spread = run(required("import"), {"-window", "root", "-crop", square, "-format",
                                                     "%[fx:standard_deviation]", "info:"}, environment());
        // A square of one flat colour has a deviation of 0; an icon or text in it lifts the value
        // above the threshold.
        return spread.isSuccess() && std::atof(spread.standardOutput.c_str()) > 0.01;
      },
      desktopLimit);
}

std::optional<std::string> DesktopSession::openContextMenu(int x, int y) {
  if (!waitUntilDrawn(x, y)) return std::nullopt;
  const auto frame = geometry(fileManagerWindow());
  if (!frame) return std::nullopt;
  const auto pid = fileManager_->pid();
  // The menu is recognised as a window that was not there before the click, so this list has to be
  // taken first. The file manager must already be running.
  const auto before = visibleWindowsOf(pid);
  click(frame->x + x, frame->y + y, 3);
  std::optional<std::string> menu;
  testing::waitUntil(
      [&] {
        for (const auto& window : visibleWindowsOf(pid)) {
          if (std::find(before.begin(), before.end(), window) == before.end()) menu = window;
        }
        return menu.has_value();
      },
      desktopLimit);
  return menu;
}

// Takes screen coordinates, unlike waitUntilDrawn(), and counts on a white background, whose mean
// is 1. One row of grey 0.8 in a strip 6 high gives (5 + 0.8) / 6, about 0.97, which is under the
// limit.
bool DesktopSession::lineDrawnAt(int x, int y, int width, int height) {
  const std::string strip =
      std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
  const auto mean =
      run(required("import"), {"-window", "root", "-crop", strip, "-format", "%[fx:mean]", "info:"}, environment());
  return mean.isSuccess() && std::atof(mean.standardOutput.c_str()) < 0.99;
}

bool DesktopSession::waitForFocus(const std::string& window) {
  return testing::waitUntil(
      [&] {
        std::string focused = tool("xdotool", {"getwindowfocus"});
        while (!focused.empty() && focused.back() == '\n') focused.pop_back();
        return focused == window;
      },
      desktopLimit);
}

void DesktopSession::click(int x, int y, int button) {
  // Both commands go in one call, so the pointer is in place before the button is pressed. The
  // coordinates are the screen's.
  tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

void DesktopSession::keys(const std::vector<std::string>& names) {
  // The names are pressed one after another with a 60 ms delay; a chord such as "shift+Tab" is one
  // name.
  std::vector<std::string> arguments = {"key", "--delay", "60"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  tool("xdotool", arguments);
}

void DesktopSession::makePicture(const fs::path& file) {
  const auto made = run(required("vips"), {"black", file.string(), "32", "24", "--bands", "3"}, environment());
  // A failed assertion leaves this function but not its caller, which goes on without the picture.
  ASSERT_TRUE(made.isSuccess()) << made.standardError;
}

void DesktopSession::screenshot(const std::string& name) {
  const fs::path folder = fs::path(PALVEX_BUILD_TREE) / "screenshots";
  fs::create_directories(folder);
  // Captures the whole screen, and a later call with the same name replaces the picture.
  const auto saved = run(required("import"), {"-window", "root", (folder / (name + ".png")).string()}, environment());
  EXPECT_TRUE(saved.isSuccess()) << saved.standardError;
}

}  // namespace palvex::e2e
