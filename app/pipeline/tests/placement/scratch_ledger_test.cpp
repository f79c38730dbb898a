// The sweep at start: leftover temporaries go, parked items go back (or to
// the Trash when their name is taken), and nothing else is touched.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "palvex/pipeline/HiddenFileOperations.hpp"
#include "palvex/pipeline/ScratchLedger.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/UUID.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using palvex::testing::namesIn;

using testing::readFile;
using testing::writeFile;

FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

TEST(ScratchLedgerTest, TheSweepRemovesOldTemporariesOfRecordedFoldersOnly) {
  testing::ScopedHome home;
  const FileURL container = AppGroup::containerURL();
  const ScratchLedger ledger(container);
  const fs::path a = home.home() / "a";
  const fs::path b = home.home() / "b";
  const fs::path unrecorded = home.home() / "c";
  for (const auto& folder : {a, b, unrecorded}) {
    fs::create_directories(folder);
    writeFile(folder / ".palvex-tmp-1.png", "half");
    writeFile(folder / ".palvex-tmpfile", "not ours: the prefix is part of a name");
    writeFile(folder / "photo.png", "keep");
  }
  fs::create_directories(a / ".palvex-tmp-2" / "inner");
  writeFile(a / ".palvex-tmp-2" / "inner" / "x", "x");
  ledger.noteScratchFolder(url(a, true));
  ledger.noteScratchFolder(url(a, true));  // recorded once
  ledger.noteScratchFolder(url(b, true));

  // Temporaries younger than a minute stay, and keep their folder recorded.
  const auto now = std::chrono::system_clock::now();
  auto report = sweepLeftoverScratch(container, now + std::chrono::seconds(30));
  EXPECT_EQ(report.removedTemporaries, 0u);
  EXPECT_TRUE(fs::exists(ledger.ledgerURL().path()));

  report = sweepLeftoverScratch(container, now + std::chrono::minutes(2));
  EXPECT_EQ(report.removedTemporaries, 3u);
  EXPECT_EQ(namesIn(a), (std::set<std::string>{".palvex-tmpfile", "photo.png"}));
  EXPECT_EQ(namesIn(b), (std::set<std::string>{".palvex-tmpfile", "photo.png"}));
  EXPECT_EQ(namesIn(unrecorded).size(), 3u);
  EXPECT_FALSE(fs::exists(ledger.ledgerURL().path()));
  // Nothing left to do on the next start.
  EXPECT_EQ(sweepLeftoverScratch(container, now + std::chrono::minutes(3)).removedTemporaries, 0u);
}

TEST(ScratchLedgerTest, ParkedItemsGoBackUnlessTheirReplacementArrivedAndAreNeverRemoved) {
  testing::ScopedHome home;
  const FileURL container = AppGroup::containerURL();
  const ScratchLedger ledger(container);
  const fs::path dir = home.home() / "target";
  fs::create_directories(dir);
  // Killed after parking report.txt and before its replacement arrived.
  writeFile(dir / ".palvex-replace-1", "old report");
  ledger.noteParked(url(dir / ".palvex-replace-1"), url(dir / "report.txt"));
  // Killed after the replacement of notes.txt arrived.
  writeFile(dir / ".palvex-replace-2", "old notes");
  writeFile(dir / "notes.txt", "new notes");
  ledger.noteParked(url(dir / ".palvex-replace-2"), url(dir / "notes.txt"));
  // A transfer that ended normally: its parked item is gone already.
  ledger.noteParked(url(dir / ".palvex-replace-3"), url(dir / "gone.txt"));
  // A parked folder keeps everything in it.
  fs::create_directories(dir / ".palvex-replace-4" / "sub");
  writeFile(dir / ".palvex-replace-4" / "sub" / "x", "x");
  ledger.noteParked(url(dir / ".palvex-replace-4"), url(dir / "Folder"));

  const auto report = sweepLeftoverScratch(container, std::chrono::system_clock::now());
  EXPECT_EQ(report.restoredParked, 2u);
  EXPECT_EQ(report.trashedParked, 1u);
  EXPECT_EQ(report.recoveredParked, 0u);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"report.txt", "notes.txt", "Folder"}));
  EXPECT_EQ(readFile(home.dataHome() / "Trash" / "files" / "notes.txt"), "old notes");
  EXPECT_EQ(readFile(dir / "report.txt"), "old report");
  EXPECT_EQ(readFile(dir / "notes.txt"), "new notes");
  EXPECT_EQ(readFile(dir / "Folder" / "sub" / "x"), "x");
  EXPECT_FALSE(fs::exists(ledger.ledgerURL().path()));
}

// A parked item whose old name is taken again at the next start may be the
// user's only copy of it: the run may have been killed before its replacement
// arrived, or the user may have made a new item under that name since. It
// goes to the Trash as the item of that name, or stays beside that name under
// a visible one when the Trash refuses it; it is never removed.
TEST(ScratchLedgerTest, AParkedItemWhoseNameIsTakenGoesToTheTrashOrBesideItsName) {
  struct Case {
    const char* what;
    std::string name;                 // the name it was parked from, now taken by a new item
    bool folder;                      // the parked item is a folder
    bool trashRefuses;                // the Trash cannot take it
    std::vector<std::string> others;  // further items beside it
    std::string trashed;              // its name in the Trash, or empty
    std::string beside;               // its visible name beside its old one, or empty
  };
  const Case cases[] = {
      {"a file", "notes.txt", false, false, {}, "notes.txt", ""},
      {"a folder", "Album", true, false, {}, "Album", ""},
      {"a file the Trash refuses", "notes.txt", false, true, {}, "", "notes (recovered).txt"},
      {"a compound extension", "backup.tar.gz", false, true, {}, "", "backup (recovered).tar.gz"},
      {"a taken visible name", "notes.txt", false, true, {"notes (recovered).txt"}, "", "notes (recovered) 2.txt"},
      {"a folder the Trash refuses", "Trip.2024", true, true, {}, "", "Trip.2024 (recovered)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedHome home;
    const FileURL container = AppGroup::containerURL();
    const ScratchLedger ledger(container);
    const fs::path dir = home.home() / "target";
    const fs::path parked = dir / ".palvex-replace-1";
    fs::create_directories(dir);
    if (c.folder) {
      fs::create_directories(parked / "sub");
      writeFile(parked / "sub" / "x", "old");
    } else {
      writeFile(parked, "old");
    }
    ledger.noteParked(url(parked), url(dir / c.name));
    writeFile(dir / c.name, "new");
    for (const std::string& other : c.others) writeFile(dir / other, "other");
    if (c.trashRefuses) writeFile(home.dataHome() / "Trash", "a file where the Trash belongs");

    const auto report = sweepLeftoverScratch(container, std::chrono::system_clock::now());
    const fs::path kept = c.trashed.empty() ? dir / c.beside : home.dataHome() / "Trash" / "files" / c.trashed;
    if (!fs::exists(kept)) {
      ADD_FAILURE() << "the old item is not at " << kept;
      continue;
    }
    EXPECT_EQ(readFile(c.folder ? kept / "sub" / "x" : kept), "old");
    EXPECT_EQ(readFile(dir / c.name), "new");
    std::set<std::string> expected(c.others.begin(), c.others.end());
    expected.insert(c.name);
    if (!c.beside.empty()) expected.insert(c.beside);
    EXPECT_EQ(namesIn(dir), expected);
    if (!c.trashed.empty()) {
      EXPECT_EQ(Trash::current().originalLocation(kept), dir / c.name);
    }
    EXPECT_EQ(report.restoredParked, 0u);
    EXPECT_EQ(report.trashedParked, c.trashed.empty() ? 0u : 1u);
    EXPECT_EQ(report.recoveredParked, c.beside.empty() ? 0u : 1u);
    EXPECT_FALSE(fs::exists(ledger.ledgerURL().path()));
  }
}

// The status-change time of a path.
Date changedAt(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(info.st_ctim.tv_sec) +
                                                         std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
}

void setModified(const fs::path& path, std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  const auto whole = std::chrono::floor<std::chrono::seconds>(since);
  const timespec stamp{whole.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole).count()};
  const timespec times[2] = {stamp, stamp};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A start of this process after `made` was made, as the file system's clock
// tells it: the status-change time of a probe written in `scratch` once that
// clock has moved past `made`'s.
Date startAfter(const fs::path& made, const fs::path& scratch) {
  const Date before = changedAt(made);
  while (true) {
    writeFile(scratch / "probe", "p");
    const Date probe = changedAt(scratch / "probe");
    fs::remove(scratch / "probe");
    if (probe > before) return probe;
  }
}

// A running program sweeps again now and then: what a killed run left before
// this process started goes, while what this process made since stays, even a
// temporary whose times were copied from an old source, and so do the
// folders it noted.
TEST(ScratchLedgerTest, ASweepWhileRunningLeavesWhatThisProcessMade) {
  testing::ScopedHome home;
  const FileURL container = AppGroup::containerURL();
  const ScratchLedger ledger(container);
  const fs::path dir = home.home() / "work";
  fs::create_directories(dir);
  const auto longAgo = std::chrono::system_clock::now() - std::chrono::hours(1);
  // Left by a killed run.
  writeFile(dir / ".palvex-tmp-left.zip", "partial");
  setModified(dir / ".palvex-tmp-left.zip", longAgo);
  writeFile(dir / ".palvex-replace-left", "old a");
  ledger.noteParked(url(dir / ".palvex-replace-left"), url(dir / "a.txt"));
  ledger.noteScratchFolder(url(dir, true));
  // This process starts once the file system's clock has moved past them.
  const Date startedAt = startAfter(dir / ".palvex-replace-left", home.home());
  // Made by this process since: a copy that took its source's old times, an
  // item parked for a running transfer.
  writeFile(dir / ".palvex-tmp-copy", "copying");
  setModified(dir / ".palvex-tmp-copy", longAgo);
  writeFile(dir / ".palvex-replace-running", "old b");
  ledger.noteParked(url(dir / ".palvex-replace-running"), url(dir / "b.txt"));

  const auto report = sweepLeftoverScratch(container, std::chrono::system_clock::now(), startedAt);
  EXPECT_EQ(report.removedTemporaries, 1u);
  EXPECT_EQ(report.restoredParked, 1u);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{".palvex-tmp-copy", ".palvex-replace-running", "a.txt"}));
  // What stays is still recorded: the start after a kill now sweeps it.
  const auto atStart = sweepLeftoverScratch(container, std::chrono::system_clock::now());
  EXPECT_EQ(atStart.removedTemporaries, 1u);
  EXPECT_EQ(atStart.restoredParked, 1u);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_FALSE(fs::exists(ledger.ledgerURL().path()));
}

// At a start with the container to itself (no other run holds its lock), a
// temporary made before the start was made by a run that has ended, so it
// goes however young it is: the start comes within a second of the kill.
// With another run possibly alive, the young one waits for the age rule. What
// this process made stays either way.
TEST(ScratchLedgerTest, AStartAloneRemovesYoungTemporariesOfAnEndedRun) {
  struct Case {
    OtherRuns others;
    std::set<std::string> left;
  };
  const std::vector<Case> cases = {
      {OtherRuns::none, {".palvex-tmp-mine", "photo.png"}},
      {OtherRuns::possible, {".palvex-tmp-dead.zip", ".palvex-tmp-dead-folder", ".palvex-tmp-mine", "photo.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.others == OtherRuns::none ? "alone" : "another run possible");
    testing::ScopedHome home;
    const FileURL container = AppGroup::containerURL();
    const fs::path dir = home.home() / "work";
    fs::create_directories(dir / ".palvex-tmp-dead-folder" / "Album");
    writeFile(dir / ".palvex-tmp-dead-folder" / "Album" / "one.jpg", "extracted");
    writeFile(dir / ".palvex-tmp-dead.zip", "partial");
    writeFile(dir / "photo.png", "the user's");
    ScratchLedger(container).noteScratchFolder(url(dir, true));
    const Date startedAt = startAfter(dir / ".palvex-tmp-dead.zip", home.home());
    writeFile(dir / ".palvex-tmp-mine", "this process writes it");

    const auto report = sweepLeftoverScratch(container, std::chrono::system_clock::now(), startedAt, c.others);
    EXPECT_EQ(namesIn(dir), c.left);
    EXPECT_EQ(report.removedTemporaries, c.others == OtherRuns::none ? 2u : 0u);
    // The folder stays recorded for what is left.
    EXPECT_TRUE(fs::exists(ScratchLedger(container).ledgerURL().path()));
  }
}

// The names a save killed between writing its temporary and renaming it
// leaves beside the file it saves.
std::string saveTemporaryOf(const std::string& name) { return "." + name + ".tmp-" + UUID::random().string(); }

// Saves cut short by a kill leave their temporaries beside the file saved:
// in the folders the writers note (a folder's hidden list, the autostart
// entry) and in the container's folders that only the program writes. The
// next start takes them; the request folder, which the file manager writes
// into as well, an unrecorded folder and what only looks like one are left.
TEST(ScratchLedgerTest, TheTemporariesOfSavesCutShortGoAtTheNextStart) {
  testing::ScopedHome home;
  const FileURL container = AppGroup::containerURL();
  const fs::path dir = home.home() / "work";
  const fs::path unrecorded = home.home() / "other";
  fs::create_directories(dir);
  fs::create_directories(unrecorded);
  writeFile(dir / "a.txt", "a");
  HiddenFileOperations::setHidden(true, url(dir / "a.txt"));
  SystemLoginItem login;
  login.setEnabled(true);
  const fs::path autostart = login.file().parent_path();

  struct Case {
    fs::path folder;
    std::string name;
    bool goes;
  };
  const fs::path own = container.path();
  std::vector<Case> cases = {
      {dir, saveTemporaryOf(".hidden"), true},
      {autostart, saveTemporaryOf(login.file().filename().string()), true},
      {own / "config", saveTemporaryOf("settings.json"), true},
      {own / "state", saveTemporaryOf("hidden-files.json"), true},
      {own / "results", saveTemporaryOf(UUID::random().string() + ".json"), true},
      {own / "requests", saveTemporaryOf(UUID::random().string() + ".json"), false},
      {unrecorded, saveTemporaryOf("notes.txt"), false},
      {dir, ".notes.txt.tmp-not-a-uuid", false},
  };
  for (const Case& c : cases) {
    fs::create_directories(c.folder);
    writeFile(c.folder / c.name, "half saved");
  }
  const fs::path folderNamedLikeOne = dir / saveTemporaryOf("photos");
  fs::create_directories(folderNamedLikeOne);
  const Date startedAt = startAfter(folderNamedLikeOne, home.home());

  sweepLeftoverScratch(container, std::chrono::system_clock::now(), startedAt, OtherRuns::none);
  for (const Case& c : cases) {
    SCOPED_TRACE((c.folder / c.name).string());
    EXPECT_EQ(fs::exists(c.folder / c.name), !c.goes);
  }
  EXPECT_TRUE(fs::exists(folderNamedLikeOne));
  EXPECT_EQ(readFile(dir / ".hidden"), "a.txt\n");
  EXPECT_TRUE(fs::exists(login.file()));
}

// Tool installs killed while they download: the install's scratch folder in
// the tools root and a payload's scratch file beside its destination are
// noted like every scratch item, and the next start leaves nothing of them.
TEST(ScratchLedgerTest, AToolInstallKilledMidwayLeavesNothingAfterTheNextStart) {
  using Manager = ExternalToolManager;
  struct Case {
    std::string name;
    std::function<void(const Manager&, const Manager::Progress&)> run;
  };
  const std::vector<Case> cases = {
      {"install", [](const Manager& m, const Manager::Progress& p) { m.install(ExternalToolID::whisper, p); }},
      {"payload",
       [](const Manager& m, const Manager::Progress& p) { m.installPayload(ExternalToolID::whisper, "model.bin", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedHome home;
    testing::TestHTTPServer server;
    server.route("/download", testing::TestHTTPServer::Reply::ok(std::string(4u << 20, 'x')));
    const std::string digest(64, 'a');  // never checked: the download does not end
    ExternalToolDescriptor whisper = ExternalToolCatalog::descriptor(ExternalToolID::whisper);
    whisper.downloads = {ToolDownload{ToolArchitecture::universal, "1.0", server.url("/download"), digest,
                                      ToolArchiveKind::tarGz, "pkg/whisper", {}, std::nullopt}};
    whisper.payloads = {ToolPayload{"model.bin", "1", server.url("/download"), digest, 4 << 20,
                                    ToolPayloadKind::required}};
    Manager::Options options;
    options.toolsRoot = FileURL::path((home.home() / "Tools").string(), true);
    options.modelsRoot = FileURL::path((home.home() / "Models").string(), true);
    options.catalog = {whisper};
    options.searchDirectories = {};
    options.architecture = ToolArchitecture::x86_64;
    const Manager manager(options);

    const pid_t child = ::fork();
    if (child == 0) {
      try {
        c.run(manager, [](double) { ::_exit(0); });  // killed as the download goes on
      } catch (...) {
      }
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the install was not cut short";
    const auto hidden = [&] {
      std::vector<fs::path> found;
      for (const auto& entry : fs::recursive_directory_iterator(home.home() / "Tools")) {
        if (entry.path().filename().string().starts_with(".palvex-")) found.push_back(entry.path());
      }
      return found;
    };
    const auto left = hidden();
    ASSERT_EQ(left.size(), 1u) << "the kill left no scratch item to sweep";

    const Date startedAt = startAfter(left.front(), home.home());
    sweepLeftoverScratch(AppGroup::containerURL(), std::chrono::system_clock::now(), startedAt, OtherRuns::none);
    EXPECT_TRUE(hidden().empty());
  }
}

TEST(ScratchLedgerTest, RecordsFromManyThreadsAreAllKept) {
  testing::ScopedHome home;
  const FileURL container = AppGroup::containerURL();
  const ScratchLedger ledger(container);
  const fs::path dir = home.home() / "many";
  fs::create_directories(dir);
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string name = ".palvex-replace-" + std::to_string(t) + "-" + std::to_string(i);
        writeFile(dir / name, "old");
        ledger.noteParked(url(dir / name), url(dir / (std::to_string(t) + "-" + std::to_string(i) + " with\nbreak")));
      }
    });
  }
  threads.clear();
  EXPECT_EQ(sweepLeftoverScratch(container, std::chrono::system_clock::now()).restoredParked, 200u);
  EXPECT_EQ(namesIn(dir).size(), 200u);
  EXPECT_TRUE(fs::exists(dir / "7-24 with\nbreak"));
}

}  // namespace
}  // namespace palvex
