// The live workspace over the desktop: applications by stored identifier,
// opening and launching through desktop entries whose program records what it
// was given, revealing through the injected selection, and the Trash. GIO
// reads the data folders once per process, so the program's one private home
// is set before anything asks.

#include "palvex/pipeline/SystemWorkspace.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "palvex/pipeline/ExecutionContext.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/testing/LaunchRecorder.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

// One desktop shared by the tests, holding a terminal, an editor and an entry that cannot start.
// The first two are written by member initialisers, which works because the base with the
// applications folder and the recorder is built before them.
struct Desktop : testing::PrivateDesktop {
  // The TerminalEmulator category marks this entry as a terminal. It has no field code such as %F,
  // so a file or folder opened with it has no place among its arguments.
  fs::path terminal = entry("org.gnome.Console", "--new-window", "Categories=System;TerminalEmulator;\n");
  fs::path editor = entry("org.example.Editor", "--edit %F", "MimeType=text/plain;\n");
  // Only the path is set here; the constructor writes the file, with a program that does not
  // exist.
  fs::path broken = applications / "org.example.Broken.desktop";

  Desktop() {
    testing::writeFile(broken, "[Desktop Entry]\nType=Application\nName=Broken\nExec=" +
                                   (home.home() / "no-such-program").string() + " %F\n");
    fs::create_directories(home.configHome());
    // Makes the editor the default for plain text, which opening a file without naming an
    // application depends on.
    testing::writeFile(home.configHome() / "mimeapps.list",
                       "[Default Applications]\ntext/plain=org.example.Editor.desktop\n");
  }

  fs::path entry(const std::string& id, const std::string& arguments, const std::string& extra) {
    fs::create_directories(applications);
    const auto file = applications / (id + ".desktop");
    testing::writeFile(file, "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" +
                                 recorder.program().string() + " " + arguments + "\n" + extra);
    return file;
  }
};

// Built on the first call and kept until the process ends. Files and Trash contents therefore
// carry over from test to test, and each test uses file names of its own.
Desktop& desktop() {
  static Desktop instance;
  return instance;
}

FileURL fileURL(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.native(), isDirectory); }

TEST(SystemWorkspace, FindsApplicationsByTheirStoredIdentifier) {
  auto& d = desktop();
  SystemWorkspace workspace(true);
  // A stored macOS identifier finds the terminal installed here. The last two lines show that an
  // unknown or empty identifier gives no value and does not throw.
  EXPECT_EQ(workspace.applicationURL("com.apple.Terminal"), fileURL(d.terminal));
  EXPECT_EQ(workspace.applicationURL("org.example.Editor"), fileURL(d.editor));
  EXPECT_EQ(workspace.applicationURL("com.example.NotInstalled"), std::nullopt);
  EXPECT_EQ(workspace.applicationURL(""), std::nullopt);
}

TEST(SystemWorkspace, OpensAndLaunchesThroughDesktopEntries) {
  auto& d = desktop();
  SystemWorkspace workspace(true);
  // The space in the name shows that a path arrives as one argument and is not split.
  const auto folder = d.home.home() / "Project Files";
  fs::create_directories(folder);
  const auto note = d.home.home() / "note.txt";
  testing::writeFile(note, "x");

  workspace.open({fileURL(note), fileURL(folder, true)}, fileURL(d.editor));
  // The recorder puts the working directory first and the arguments after it. Four entries are
  // thus the directory, "--edit" and the two paths, and the comparison skips the first.
  const auto edited = d.recorder.recorded();
  ASSERT_EQ(edited.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(edited.begin() + 1, edited.end()),
            (std::vector<std::string>{"--edit", note.string(), folder.string()}));

  // A terminal opened with a folder starts in it.
  workspace.open({fileURL(folder, true)}, fileURL(d.terminal));
  EXPECT_EQ(d.recorder.recorded(), (std::vector<std::string>{folder.string(), "--new-window"}));

  // Arguments of a launch come after those the entry already has.
  workspace.launch(fileURL(d.terminal), {"--working-directory", folder.string()});
  const auto launched = d.recorder.recorded();
  ASSERT_EQ(launched.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(launched.begin() + 1, launched.end()),
            (std::vector<std::string>{"--new-window", "--working-directory", folder.string()}));

  // No application is named, so the default for the note's type is used: directory, "--edit" and
  // the note make three entries.
  workspace.open(fileURL(note));
  const auto opened = d.recorder.recorded();
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2], note.string());
}

TEST(SystemWorkspace, FailsWithTheDesktopsError) {
  auto& d = desktop();
  SystemWorkspace workspace(true);
  // The note exists, so the failures to open it can only come from the entry: one has no program
  // behind it, the other is absent. The last line instead asks for a file that is not there, with
  // no application named.
  const auto note = d.home.home() / "other.txt";
  testing::writeFile(note, "x");
  EXPECT_THROW(workspace.open({fileURL(note)}, fileURL(d.broken)), GLibError);
  EXPECT_THROW(workspace.launch(fileURL(d.broken), {}), GLibError);
  EXPECT_THROW(workspace.open({fileURL(note)}, fileURL(d.home.home() / "absent.desktop")), GLibError);
  EXPECT_THROW(workspace.open(fileURL(d.home.home() / "unknown.palvex-none")), GLibError);
}

TEST(SystemWorkspace, RevealsOnlyWhenBuiltToRevealResults) {
  const std::vector<FileURL> urls{FileURL::path("/a/b.txt"), FileURL::path("/a/c", true)};
  for (const bool reveals : {true, false}) {
    SCOPED_TRACE(reveals);
    std::vector<std::vector<FileURL>> selected;
    // The injected function stands in for the file manager, so the paths need not exist.
    SystemWorkspace workspace(reveals, [&](const std::vector<FileURL>& items) { selected.push_back(items); });
    EXPECT_EQ(workspace.revealsResults(), reveals);
    workspace.revealInFinder(urls);
    EXPECT_EQ(selected, reveals ? std::vector<std::vector<FileURL>>{urls} : std::vector<std::vector<FileURL>>{});
  }
  // A file manager that cannot be reached must not turn finished work into a failure, so the
  // exception stays inside the call.
  SystemWorkspace throwing(true, [](const std::vector<FileURL>&) { throw std::runtime_error("no file manager"); });
  EXPECT_NO_THROW(throwing.revealInFinder(urls));
}

TEST(SystemWorkspace, TrashesTogetherAndSaysWhereEachItemWent) {
  auto& d = desktop();
  const auto trashFiles = d.home.dataHome() / "Trash" / "files";
  const auto a = d.home.home() / "trash-a.txt";
  const auto folder = d.home.home() / "trash-folder";
  testing::writeFile(a, "a");
  fs::create_directories(folder / "inside");
  SystemWorkspace workspace(false);

  // The same file is given twice and appears once in the answer. A second attempt to move it would
  // fail, since it is already gone.
  const auto landed = workspace.trash({fileURL(a), fileURL(folder, true), fileURL(a)});
  EXPECT_EQ(landed, (std::map<FileURL, FileURL>{{fileURL(a), fileURL(trashFiles / "trash-a.txt")},
                                                {fileURL(folder, true), fileURL(trashFiles / "trash-folder", true)}}));
  EXPECT_TRUE(fs::is_directory(trashFiles / "trash-folder" / "inside"));

  // One item that cannot go fails the call and moves none.
  const auto b = d.home.home() / "trash-b.txt";
  testing::writeFile(b, "b");
  // The good item comes first on purpose: moving items one by one without checking them all
  // beforehand would have trashed it before reaching the missing one.
  EXPECT_THROW(workspace.trash({fileURL(b), fileURL(d.home.home() / "missing")}), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(b));
  EXPECT_FALSE(fs::exists(trashFiles / "trash-b.txt"));

  // The context's own Trash operation, one item at a time, as itself or as
  // the item whose name it stands in for.
  ExecutionContext context;
  EXPECT_EQ(context.trash(fileURL(b), fileURL(b)), fileURL(trashFiles / "trash-b.txt"));
  EXPECT_FALSE(fs::exists(b));
  // The item has just left its place, so a second attempt throws.
  EXPECT_THROW(context.trash(fileURL(b), fileURL(b)), fs::filesystem_error);
  const auto aside = d.home.home() / ".aside";
  testing::writeFile(aside, "old photo");
  // The first argument is the file to move and the second the item it stands for. The Trash
  // therefore shows "photo.jpg" with the content of ".aside", and the original location recorded
  // is that of the photo.
  EXPECT_EQ(context.trash(fileURL(aside), fileURL(d.home.home() / "photo.jpg")), fileURL(trashFiles / "photo.jpg"));
  EXPECT_EQ(testing::readFile(trashFiles / "photo.jpg"), "old photo");
  EXPECT_EQ(Trash::current().originalLocation(trashFiles / "photo.jpg"), d.home.home() / "photo.jpg");
}

}  // namespace
}  // namespace palvex
