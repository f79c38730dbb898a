// Starting applications from desktop entries. Every entry's program is one
// small script that records its working folder and arguments. GIO reads the data folders once per process, so the
// program's one private home is set before anything asks.

#include "palvex/platform/DesktopLaunching.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "palvex/platform/MainContext.hpp"
#include "palvex/testing/LaunchRecorder.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

// Every test shares one instance of this, so entries written by one test are still there for the
// next. Each test therefore picks entry names of its own, and the environment is set up once.
struct Desktop : testing::PrivateDesktop {

  Desktop() {
    fs::create_directories(applications);
    // Handlers are read once: they are in place before anything asks.
    entry("Handler", recorder.program().string() + " %u", "MimeType=x-scheme-handler/palvextest;\n");
    // The entry's MimeType line only claims the scheme. This list in the configuration folder is
    // what makes Handler the default for it.
    fs::create_directories(home.configHome());
    testing::writeFile(home.configHome() / "mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/palvextest=Handler.desktop\n");
  }

  // Writes a desktop entry and returns its path, which the launching calls take. Both exec and
  // extra go in verbatim: each line of extra must bring its own newline, and an existing entry of
  // the same name is overwritten.
  fs::path entry(const std::string& name, const std::string& exec, const std::string& extra = "") const {
    const auto file = applications / (name + ".desktop");
    testing::writeFile(file, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra);
    return file;
  }
};

// Built on the first call, so a test must call this before it launches anything; otherwise GIO
// would read the real user's folders and keep them.
Desktop& desktop() {
  static Desktop instance;
  return instance;
}

// The first field is the working folder the script started in, and its arguments follow in order.
std::vector<std::string> recorded() { return desktop().recorder.recorded(); }

// Needs an absolute path, since GLib returns null for a relative one. Bytes outside plain ASCII
// are escaped one by one: "a b.txt" ends in a%20b.txt, and the byte E9 becomes %E9.
std::string uri(const fs::path& path) {
  std::unique_ptr<char, decltype(&g_free)> text(g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
  return text.get();
}

TEST(DesktopLaunching, OpensFilesWithTheApplicationAsItsExecLineTakesThem) {
  auto& d = desktop();
  const auto editor = d.entry("Editor", d.recorder.program().string() + " --new-window %F");
  const auto a = d.home.home() / "a b.txt";
  // A lone E9 byte is not valid UTF-8, so this name only survives if paths are handled as bytes
  // and never converted as text.
  const auto b = d.home.home() / "caf\xE9.md";
  testing::writeFile(a, "a");
  testing::writeFile(b, "b");
  DesktopLaunching::openWith(editor, {uri(a), uri(b)});
  const auto fields = recorded();
  // One start takes both files, because %F stands for a whole list: the folder, the flag and two
  // decoded paths make four fields.
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[1], "--new-window");
  EXPECT_EQ(fields[2], a.string());
  EXPECT_EQ(fields[3], b.string());
  EXPECT_FALSE(DesktopLaunching::isTerminal(editor));
}

TEST(DesktopLaunching, StartsATerminalInTheFolderItIsGiven) {
  auto& d = desktop();
  // The Exec line has no field code, so the folder can't be passed as an argument.
  // DBusActivatable=true offers a start over the bus, which would leave nothing in the recorder.
  const auto terminal = d.entry("Terminal", d.recorder.program().string() + " --window",
                                "Categories=System;TerminalEmulator;\nDBusActivatable=true\n");
  const auto other = d.entry("Viewer", d.recorder.program().string() + " %U");
  const auto folder = d.home.home() / "My Folder \xE9";
  fs::create_directories(folder);
  ASSERT_TRUE(DesktopLaunching::isTerminal(terminal));

  DesktopLaunching::openWith(terminal, {uri(folder)});
  EXPECT_EQ(recorded(), (std::vector<std::string>{folder.string(), "--window"}));

  // Any other application gets the folder as a document, wherever it starts.
  DesktopLaunching::openWith(other, {uri(folder)});
  const auto fields = recorded();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_NE(fields[0], folder.string());
  EXPECT_EQ(fields[1], folder.string());
}

TEST(DesktopLaunching, LaunchesWithArgumentsAfterTheExecLineInItsWorkingFolder) {
  auto& d = desktop();
  const auto workFolder = d.home.home() / "work";
  fs::create_directories(workFolder);
  const auto kitty = d.entry("Kitty", d.recorder.program().string() + " %U \"quoted arg\" --x=%c 100%% %k %i",
                             "Icon=kitty-icon\nPath=" + workFolder.string() + "\n");
  // %U vanishes as no URI is given, %c becomes the name, %% a single percent sign, %k the entry's
  // path and %i the pair --icon kitty-icon. The added arguments follow untouched: "50%" is not
  // read as a field code and "$(no shell)" is not expanded.
  DesktopLaunching::launch(kitty, {"--directory", "/tmp/a b", "50%", "$(no shell)", "caf\xE9"});
  EXPECT_EQ(recorded(), (std::vector<std::string>{workFolder.string(), "quoted arg", "--x=Kitty", "100%",
                                                  kitty.string(), "--icon", "kitty-icon", "--directory",
                                                  "/tmp/a b", "50%", "$(no shell)", "caf\xE9"}));
}

TEST(DesktopLaunching, OpensAURIWithItsSchemesDefaultHandler) {
  // Called only for its setup, so that the handler is in place before the lookup.
  desktop();
  DesktopLaunching::openDefault("palvextest://open?path=%2Fa%20b&v=1");
  const auto fields = recorded();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1], "palvextest://open?path=%2Fa%20b&v=1");
}

TEST(DesktopLaunching, FailuresThrowTheDesktopsError) {
  auto& d = desktop();
  const auto missingProgram = d.entry("Missing", (d.home.home() / "no-such-program").string() + " %F");
  // Hidden=true marks an entry as deleted, so it must not start although its program exists.
  const auto hidden = d.entry("Hidden", d.recorder.program().string(), "Hidden=true\n");
  const auto link = d.applications / "Link.desktop";
  testing::writeFile(link, "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
  const auto file = d.home.home() / "doc.txt";
  testing::writeFile(file, "x");

  EXPECT_THROW(DesktopLaunching::openWith(missingProgram, {uri(file)}), GLibError);
  EXPECT_THROW(DesktopLaunching::launch(missingProgram, {"--x"}), GLibError);
  EXPECT_THROW(DesktopLaunching::launch(hidden, {}), GLibError);
  EXPECT_THROW(DesktopLaunching::openWith(link, {uri(file)}), GLibError);
  EXPECT_THROW(DesktopLaunching::openWith(d.home.home() / "absent.desktop", {}), GLibError);
  EXPECT_THROW(DesktopLaunching::openDefault("palvexnohandler://x"), GLibError);
  // Asking about an entry that can't be loaded answers false, where launching it throws.
  EXPECT_FALSE(DesktopLaunching::isTerminal(d.home.home() / "absent.desktop"));
}

TEST(DesktopLaunching, AnApplicationThatRunsInATerminalNeedsATerminalProgram) {
  auto& d = desktop();
  const auto editor = d.entry("Console Editor", d.recorder.program().string() + " %F", "Terminal=true\n");
  const auto file = d.home.home() / "notes.txt";
  testing::writeFile(file, "x");
  // The launcher looks for terminal programs on the search path: none there.
  const auto bin = d.home.home() / "bin";
  fs::create_directories(bin);
  {
    const testing::ScopedEnv path("PATH", bin.string());
    EXPECT_THROW(DesktopLaunching::openWith(editor, {uri(file)}), DesktopLaunching::TerminalMissingError);
  }
  // With one there, the application starts in it.
  testing::writeFile(bin / "xterm", "#!/bin/sh\nexit 0\n");
  // The search for a program skips files that are not executable.
  fs::permissions(bin / "xterm", fs::perms::owner_all);
  {
    const testing::ScopedEnv path("PATH", bin.string());
    // This xterm exits at once without running the editor, so only the absence of an error can be
    // checked.
    EXPECT_NO_THROW(DesktopLaunching::openWith(editor, {uri(file)}));
  }
}

}  // namespace
}  // namespace palvex
