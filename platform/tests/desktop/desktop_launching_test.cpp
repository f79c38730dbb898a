// Starting applications from desktop entries. Every entry's program is one
// small script that writes its working folder and arguments into a FIFO,
// which the test reads. GIO reads the data folders once per process, so the
// program's one private home is set before anything asks.

#include "palvex/platform/DesktopLaunching.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "palvex/platform/MainContext.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

struct Desktop {
  testing::ScopedHome home;
  testing::TempDir systemData;
  testing::ScopedEnv dataDirs{"XDG_DATA_DIRS", systemData.path().string()};
  testing::ScopedEnv configDirs{"XDG_CONFIG_DIRS", (systemData / "config").string()};
  fs::path fifo = home.home() / "record.fifo";
  fs::path recorder = home.home() / "bin" / "record";
  fs::path applications = home.dataHome() / "applications";

  Desktop() {
    fs::create_directories(recorder.parent_path());
    fs::create_directories(applications);
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    testing::writeFile(recorder, "#!/bin/sh\nprintf '%s\\0' \"$PWD\" \"$@\" > '" + fifo.string() + "'\n");
    fs::permissions(recorder, fs::perms::owner_all);
    // Handlers are read once: they are in place before anything asks.
    entry("Handler", recorder.string() + " %u", "MimeType=x-scheme-handler/palvextest;\n");
    fs::create_directories(home.configHome());
    testing::writeFile(home.configHome() / "mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/palvextest=Handler.desktop\n");
  }

  fs::path entry(const std::string& name, const std::string& exec, const std::string& extra = "") const {
    const auto file = applications / (name + ".desktop");
    testing::writeFile(file, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra);
    return file;
  }
};

Desktop& desktop() {
  static Desktop instance;
  return instance;
}

// What the started program recorded: its working folder, then its arguments.
// Empty when nothing started within a generous bound.
std::vector<std::string> recorded() {
  const int descriptor = ::open(desktop().fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return {};
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{descriptor, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const auto count = ::read(descriptor, buffer, sizeof buffer);
    if (count > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      break;  // the writer has finished
    }
  }
  ::close(descriptor);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    fields.push_back(bytes.substr(start, end - start));
  return fields;
}

std::string uri(const fs::path& path) {
  std::unique_ptr<char, decltype(&g_free)> text(g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
  return text.get();
}

TEST(DesktopLaunching, OpensFilesWithTheApplicationAsItsExecLineTakesThem) {
  auto& d = desktop();
  const auto editor = d.entry("Editor", d.recorder.string() + " --new-window %F");
  const auto a = d.home.home() / "a b.txt";
  const auto b = d.home.home() / "caf\xE9.md";
  testing::writeFile(a, "a");
  testing::writeFile(b, "b");
  DesktopLaunching::openWith(editor, {uri(a), uri(b)});
  const auto fields = recorded();
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[1], "--new-window");
  EXPECT_EQ(fields[2], a.string());
  EXPECT_EQ(fields[3], b.string());
  EXPECT_FALSE(DesktopLaunching::isTerminal(editor));
}

TEST(DesktopLaunching, StartsATerminalInTheFolderItIsGiven) {
  auto& d = desktop();
  const auto terminal = d.entry("Terminal", d.recorder.string() + " --window",
                                "Categories=System;TerminalEmulator;\nDBusActivatable=true\n");
  const auto other = d.entry("Viewer", d.recorder.string() + " %U");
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
  const auto kitty = d.entry("Kitty", d.recorder.string() + " %U \"quoted arg\" --x=%c 100%% %k %i",
                             "Icon=kitty-icon\nPath=" + workFolder.string() + "\n");
  DesktopLaunching::launch(kitty, {"--directory", "/tmp/a b", "50%", "$(no shell)", "caf\xE9"});
  EXPECT_EQ(recorded(), (std::vector<std::string>{workFolder.string(), "quoted arg", "--x=Kitty", "100%",
                                                  kitty.string(), "--icon", "kitty-icon", "--directory",
                                                  "/tmp/a b", "50%", "$(no shell)", "caf\xE9"}));
}

TEST(DesktopLaunching, OpensAURIWithItsSchemesDefaultHandler) {
  desktop();
  DesktopLaunching::openDefault("palvextest://open?path=%2Fa%20b&v=1");
  const auto fields = recorded();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1], "palvextest://open?path=%2Fa%20b&v=1");
}

TEST(DesktopLaunching, FailuresThrowTheDesktopsError) {
  auto& d = desktop();
  const auto missingProgram = d.entry("Missing", (d.home.home() / "no-such-program").string() + " %F");
  const auto hidden = d.entry("Hidden", d.recorder.string(), "Hidden=true\n");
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
  EXPECT_FALSE(DesktopLaunching::isTerminal(d.home.home() / "absent.desktop"));
}

}  // namespace
}  // namespace palvex
