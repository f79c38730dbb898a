// The sweep at start: leftover temporaries go, parked items go back (or to
// the Trash when their name is taken), and nothing else is touched.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "palvex/pipeline/HiddenFileOperations.hpp"
#include "palvex/pipeline/LeftoverSweep.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/UUID.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using palvex::testing::namesIn;

using testing::readFile;
using testing::writeFile;

FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

// A scratch name as the program makes it: stamped with the container's key.
std::string stamped(std::string_view suffix = {}) {
  return ScratchLedger(AppGroup::containerURL()).newScratchName(suffix);
}

// The paths the ledger's records name.
std::set<std::string> recordedPaths(const ScratchLedger& ledger) {
  std::set<std::string> paths;
  ledger.rewrite(
      [&](const std::vector<ScratchLedger::Record>& records) {
        for (const auto& record : records) paths.insert(record.path);
        return records;
      },
      ScratchLedger::NotedFolders::keep);
  return paths;
}

TEST(LeftoverSweepTest, TheSweepRemovesOldTemporariesOfRecordedFoldersOnly) {
  testing::ScopedHome home;
  const FileURL container = AppGroup::containerURL();
  const ScratchLedger ledger(container);
  const fs::path a = home.home() / "a";
  const fs::path b = home.home() / "b";
  const fs::path unrecorded = home.home() / "c";
  for (const auto& folder : {a, b, unrecorded}) {
    fs::create_directories(folder);
    writeFile(folder / stamped(".png"), "half");
    writeFile(folder / ".palvex-tmpfile", "not ours: the prefix is part of a name");
    writeFile(folder / "photo.png", "keep");
  }
  const std::string staging = stamped();
  fs::create_directories(a / staging / "inner");
  writeFile(a / staging / "inner" / "x", "x");
  ledger.noteScratchFolder(url(a, true));
  ledger.noteScratchFolder(url(a, true));  // recorded once
  ledger.noteScratchFolder(url(b, true));

  // Temporaries younger than a minute stay, and keep their folder recorded.
  const auto now = std::chrono::system_clock::now();
  auto report = sweepLeftovers(container, now + std::chrono::seconds(30));
  EXPECT_EQ(report.removedTemporaries, 0u);
  EXPECT_TRUE(fs::exists(ledger.ledgerURL().path()));

  report = sweepLeftovers(container, now + std::chrono::minutes(2));
  EXPECT_EQ(report.removedTemporaries, 3u);
  EXPECT_EQ(namesIn(a), (std::set<std::string>{".palvex-tmpfile", "photo.png"}));
  EXPECT_EQ(namesIn(b), (std::set<std::string>{".palvex-tmpfile", "photo.png"}));
  EXPECT_EQ(namesIn(unrecorded).size(), 3u);
  EXPECT_FALSE(fs::exists(ledger.ledgerURL().path()));
  // Nothing left to do on the next start.
  EXPECT_EQ(sweepLeftovers(container, now + std::chrono::minutes(3)).removedTemporaries, 0u);
}

TEST(LeftoverSweepTest, ParkedItemsGoBackUnlessTheirReplacementArrivedAndAreNeverRemoved) {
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

  const auto report = sweepLeftovers(container, std::chrono::system_clock::now());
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
TEST(LeftoverSweepTest, AParkedItemWhoseNameIsTakenGoesToTheTrashOrBesideItsName) {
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

    const auto report = sweepLeftovers(container, std::chrono::system_clock::now());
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
TEST(LeftoverSweepTest, ASweepWhileRunningLeavesWhatThisProcessMade) {
  testing::ScopedHome home;
  const FileURL container = AppGroup::containerURL();
  const ScratchLedger ledger(container);
  const fs::path dir = home.home() / "work";
  fs::create_directories(dir);
  const auto longAgo = std::chrono::system_clock::now() - std::chrono::hours(1);
  // Left by a killed run.
  const std::string left = stamped(".zip");
  writeFile(dir / left, "partial");
  setModified(dir / left, longAgo);
  writeFile(dir / ".palvex-replace-left", "old a");
  ledger.noteParked(url(dir / ".palvex-replace-left"), url(dir / "a.txt"));
  ledger.noteScratchFolder(url(dir, true));
  // This process starts once the file system's clock has moved past them.
  const Date startedAt = startAfter(dir / ".palvex-replace-left", home.home());
  // Made by this process since: a copy that took its source's old times, an
  // item parked for a running transfer.
  const std::string copy = stamped();
  writeFile(dir / copy, "copying");
  setModified(dir / copy, longAgo);
  writeFile(dir / ".palvex-replace-running", "old b");
  ledger.noteParked(url(dir / ".palvex-replace-running"), url(dir / "b.txt"));

  const auto report = sweepLeftovers(container, std::chrono::system_clock::now(), startedAt);
  EXPECT_EQ(report.removedTemporaries, 1u);
  EXPECT_EQ(report.restoredParked, 1u);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{copy, ".palvex-replace-running", "a.txt"}));
  // What stays is still recorded: the start after a kill now sweeps it.
  const auto atStart = sweepLeftovers(container, std::chrono::system_clock::now());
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
TEST(LeftoverSweepTest, AStartAloneRemovesYoungTemporariesOfAnEndedRun) {
  for (const OtherRuns others : {OtherRuns::none, OtherRuns::possible}) {
    SCOPED_TRACE(others == OtherRuns::none ? "alone" : "another run possible");
    testing::ScopedHome home;
    const FileURL container = AppGroup::containerURL();
    const fs::path dir = home.home() / "work";
    const std::string deadFolder = stamped();
    const std::string dead = stamped(".zip");
    const std::string mine = stamped();
    fs::create_directories(dir / deadFolder / "Album");
    writeFile(dir / deadFolder / "Album" / "one.jpg", "extracted");
    writeFile(dir / dead, "partial");
    writeFile(dir / "photo.png", "the user's");
    ScratchLedger(container).noteScratchFolder(url(dir, true));
    const Date startedAt = startAfter(dir / dead, home.home());
    writeFile(dir / mine, "this process writes it");

    const auto report = sweepLeftovers(container, std::chrono::system_clock::now(), startedAt, others);
    const std::set<std::string> left = others == OtherRuns::none
                                           ? std::set<std::string>{mine, "photo.png"}
                                           : std::set<std::string>{dead, deadFolder, mine, "photo.png"};
    EXPECT_EQ(namesIn(dir), left);
    EXPECT_EQ(report.removedTemporaries, others == OtherRuns::none ? 2u : 0u);
    // The folder stays recorded for what is left.
    EXPECT_TRUE(fs::exists(ScratchLedger(container).ledgerURL().path()));
  }
}

// The names a save killed between writing its temporary and renaming it
// leaves beside the file it saves.
std::string saveTemporaryOf(const std::string& name) { return "." + name + ".tmp-" + UUID::random().string(); }

// What the program's own saves leave when a kill cuts them short: in the
// user's folders a temporary under a stamped scratch name (see
// TheProgramsSavesInTheUsersFoldersGoThroughStampedNames), in the container's
// folders that only the program writes a temporary of writeFileAtomically.
// The next start takes them; the request folder, which the file manager
// writes into as well, an unrecorded folder, and in the user's folders
// whatever is not stamped (another program's save in progress, however it is
// named) are left.
TEST(LeftoverSweepTest, TheTemporariesOfSavesCutShortGoAtTheNextStart) {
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
      {dir, stamped(), true},
      {autostart, stamped(), true},
      {dir, saveTemporaryOf(".hidden"), false},
      {autostart, saveTemporaryOf(login.file().filename().string()), false},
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
  const fs::path folderNamedLikeOne = own / "config" / saveTemporaryOf("photos");
  fs::create_directories(folderNamedLikeOne);
  const Date startedAt = startAfter(folderNamedLikeOne, home.home());

  sweepLeftovers(container, std::chrono::system_clock::now(), startedAt, OtherRuns::none);
  for (const Case& c : cases) {
    SCOPED_TRACE((c.folder / c.name).string());
    EXPECT_EQ(fs::exists(c.folder / c.name), !c.goes);
  }
  EXPECT_TRUE(fs::exists(folderNamedLikeOne));
  EXPECT_EQ(readFile(dir / ".hidden"), "a.txt\n");
  EXPECT_TRUE(fs::exists(login.file()));
}

// The names of the files a call creates in `folder` while it runs.
std::vector<std::string> namesCreatedIn(const fs::path& folder, const std::function<void()>& call) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
  call();
  std::vector<std::string> names;
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(at);
      if (event->len > 0) names.emplace_back(event->name);
      at += sizeof(struct inotify_event) + event->len;
    }
  }
  ::close(watch);
  return names;
}

// The program's saves into folders that other programs write into too (a
// folder's hidden list, the autostart entry) go through a stamped scratch
// name in a recorded folder: the sweep, which takes nothing there that it
// cannot prove its own, still takes what a kill leaves of them.
TEST(LeftoverSweepTest, TheProgramsSavesInTheUsersFoldersGoThroughStampedNames) {
  testing::ScopedHome home;
  const fs::path dir = home.home() / "work";
  fs::create_directories(dir);
  writeFile(dir / "a.txt", "a");
  SystemLoginItem login;
  fs::create_directories(login.file().parent_path());
  struct Case {
    const char* what;
    fs::path folder;
    std::function<void()> save;
  };
  const Case cases[] = {
      {"a folder's hidden list", dir, [&] { HiddenFileOperations::setHidden(true, url(dir / "a.txt")); }},
      {"the autostart entry", login.file().parent_path(), [&] { login.setEnabled(true); }},
  };
  const ScratchLedger ledger(AppGroup::containerURL());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto created = namesCreatedIn(c.folder, c.save);
    std::vector<std::string> temporaries;
    for (const auto& name : created) {
      if (name.starts_with(".") && name != ".hidden") temporaries.push_back(name);
    }
    ASSERT_EQ(temporaries.size(), 1u) << ::testing::PrintToString(created);
    EXPECT_TRUE(ledger.isOwnScratchName(temporaries.front())) << temporaries.front();
  }
  const std::set<std::string> folders = recordedPaths(ledger);
  for (const Case& c : cases) EXPECT_TRUE(folders.contains(url(c.folder, true).path())) << c.what;
}

// Another program saving a document beside the user's files writes a hidden
// temporary and renames it over the document once written. The sweep leaves
// every such item in the user's folders alone, at a start with the container
// to itself and in a sweep while the program runs alike: it cannot prove them
// its own, whatever they are named. What it stamped goes.
TEST(LeftoverSweepTest, AnotherProgramsTemporaryBesideTheUsersFilesSurvivesEverySweep) {
  struct Sweep {
    const char* what;
    std::function<LeftoverSweepReport(const FileURL&)> run;
  };
  const Sweep sweeps[] = {
      {"at a start alone",
       [](const FileURL& container) {
         return sweepLeftovers(container, std::chrono::system_clock::now(), Date::max(), OtherRuns::none);
       }},
      {"while running, long after",
       [](const FileURL& container) {
         const auto now = std::chrono::system_clock::now();
         return sweepLeftovers(container, now + std::chrono::hours(1), now + std::chrono::hours(1));
       }},
  };
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(sweep.what);
    testing::ScopedHome home;
    const FileURL container = AppGroup::containerURL();
    const fs::path dir = home.home() / "Documents";
    fs::create_directories(dir);
    writeFile(dir / "report.odt", "the saved report");
    const std::string saving = saveTemporaryOf("report.odt");
    const std::string lookAlike = ".palvex-tmp-" + UUID::random().string() + ".odt";
    const std::string lookAlikeFolder = ".palvex-tmp-" + UUID::random().string();
    const std::string ours = stamped(".odt");
    writeFile(dir / saving, "the report being saved");
    writeFile(dir / lookAlike, "not ours");
    fs::create_directories(dir / lookAlikeFolder / "inside");
    writeFile(dir / ours, "a killed run's output");
    // A folder the program worked in.
    ScratchLedger(container).noteScratchFolder(url(dir, true));
    const int open = ::open((dir / saving).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(open, 0);

    const auto report = sweep.run(container);
    ::close(open);
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"report.odt", saving, lookAlike, lookAlikeFolder}));
    EXPECT_EQ(readFile(dir / saving), "the report being saved");
    EXPECT_EQ(report.removedTemporaries, 1u);
    EXPECT_EQ(report.trashedUnproven, 0u);
    EXPECT_FALSE(fs::exists(home.dataHome() / "Trash" / "files"));
    // The other program's save goes on: its rename takes the document's name.
    fs::rename(dir / saving, dir / "report.odt");
    EXPECT_EQ(readFile(dir / "report.odt"), "the report being saved");
  }
}

// Tool installs killed while they download: the install's scratch folder in
// the tools root and a payload's scratch file beside its destination are
// noted like every scratch item, and the next start leaves nothing of them.
TEST(LeftoverSweepTest, AToolInstallKilledMidwayLeavesNothingAfterTheNextStart) {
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
    sweepLeftovers(AppGroup::containerURL(), std::chrono::system_clock::now(), startedAt, OtherRuns::none);
    EXPECT_TRUE(hidden().empty());
  }
}

// Only what the program provably made is removed: a scratch name stamped
// with the container's key. A user's file that merely looks like a leftover
// (written by hand, extracted from an archive, named by an older version of
// the program and recorded in its older ledger) stays where it is.
TEST(LeftoverSweepTest, AUsersFileThatOnlyLooksLikeALeftoverStaysWhereItIs) {
  testing::ScopedHome home;
  const FileURL container = AppGroup::containerURL();
  const ScratchLedger ledger(container);
  const fs::path dir = home.home() / "Pictures";
  fs::create_directories(dir);
  const std::string byHand = ".palvex-tmp-" + UUID::random().string();
  const std::string extracted = ".palvex-tmp-" + UUID::random().string() + ".jpg";
  const std::string ours = stamped(".jpg");
  writeFile(dir / byHand, "written by hand");
  // From an archive the user unpacked here.
  const fs::path packed = home.home() / "packed";
  fs::create_directories(packed);
  writeFile(packed / extracted, "from the archive");
  ASSERT_EQ(std::system(("tar -C '" + packed.string() + "' -cf '" + (home.home() / "a.tar").string() + "' '" +
                         extracted + "' && tar -C '" + dir.string() + "' -xf '" + (home.home() / "a.tar").string() +
                         "'")
                            .c_str()),
            0);
  writeFile(dir / ours, "a killed run's output");
  // The folder recorded the way older versions wrote the ledger.
  fs::create_directories(ledger.ledgerURL().path().substr(0, ledger.ledgerURL().path().rfind('/')));
  writeFile(ledger.ledgerURL().path(), std::string("T") + dir.string() + '\0');

  const auto report = sweepLeftovers(container, std::chrono::system_clock::now(), Date::max(), OtherRuns::none);
  EXPECT_EQ(report.removedTemporaries, 1u);
  EXPECT_EQ(report.trashedUnproven, 0u);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{byHand, extracted}));
  EXPECT_EQ(readFile(dir / byHand), "written by hand");
  EXPECT_EQ(readFile(dir / extracted), "from the archive");
  EXPECT_FALSE(fs::exists(home.dataHome() / "Trash" / "files"));
  // Nothing of the program's is left there: the folder is no longer watched.
  EXPECT_FALSE(fs::exists(ledger.ledgerURL().path()));
}

// An overwrite records the source it sets aside with its device and inode,
// and its output's inode, size and modification time, before it moves
// anything. The start settles what a kill left: the source goes back to an
// empty name, or to the Trash as the item of its name when its output took
// the name; an output that never took the name is removed only when it is
// exactly the one recorded under a stamped name. The drive may come back
// under another device number (a stick on another port): the source is then
// still told by its inode and never taken for the output. Whatever cannot be
// proven (an unstamped name, an output changed since, a record of an earlier
// run that lacks the output's identity) goes to the Trash. Nothing of it
// stays hidden.
TEST(LeftoverSweepTest, AnItemSetAsideByAnOverwriteIsRemovedOnlyWhenItIsExactlyTheRecordedOutput) {
  enum class Recorded {
    now,              // as the program records it
    anotherDevice,    // the drive attached again since, under another device number
    outputChanged,    // the output written to since it was recorded
    earlierRun,       // by an earlier run: without the output's identity
    earlierRunAnotherDevice,
  };
  struct Case {
    const char* what;
    bool asideIsSource;  // the hidden name holds the source (else the output)
    bool nameHolds;      // the name holds the output (else it is empty)
    bool stampedName;    // the hidden name is stamped
    Recorded recorded;
    std::string atName;   // what the name holds after the start ("" for nothing)
    std::string inTrash;  // what the Trash holds ("" for nothing)
    bool trashedAsName;   // in the Trash as "photo.jpg" (else under its hidden name, unproven)
  };
  const Case cases[] = {
      {"swapped, the source aside", true, true, true, Recorded::now, "output", "original", true},
      {"set aside, the name empty", true, false, false, Recorded::now, "original", "", false},
      {"not swapped yet", false, false, true, Recorded::now, "original", "", false},
      {"not swapped yet, an unstamped name", false, false, false, Recorded::now, "original", "output", false},
      {"swapped, the drive attached again", true, true, true, Recorded::anotherDevice, "output", "original", true},
      {"set aside, the drive attached again", true, false, true, Recorded::anotherDevice, "original", "", false},
      {"not swapped yet, the drive attached again", false, false, true, Recorded::anotherDevice, "original", "",
       false},
      {"not swapped yet, the output changed since", false, false, true, Recorded::outputChanged, "original",
       "output, longer", false},
      {"swapped, an earlier run's record", true, true, true, Recorded::earlierRun, "output", "original", true},
      {"swapped, an earlier run's record, the drive attached again", true, true, true,
       Recorded::earlierRunAnotherDevice, "output", "original", true},
      {"not swapped yet, an earlier run's record", false, false, true, Recorded::earlierRun, "original", "output",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedHome home;
    const FileURL container = AppGroup::containerURL();
    const ScratchLedger ledger(container);
    const fs::path dir = home.home() / "Pictures";
    fs::create_directories(dir);
    const fs::path name = dir / "photo.jpg";
    const fs::path aside = dir / (c.stampedName ? stamped(".jpg") : ".palvex-replace-" + UUID::random().string());
    const fs::path source = c.asideIsSource ? aside : name;
    const fs::path output = c.asideIsSource ? name : aside;
    writeFile(source, "original");
    writeFile(output, "output");
    struct stat info {};
    ASSERT_EQ(::lstat(source.c_str(), &info), 0);
    FileIdentity original = identityOf(info);
    ASSERT_EQ(::lstat(output.c_str(), &info), 0);
    const auto replacement = ScratchLedger::LastingIdentity::of(info);
    if (c.asideIsSource && !c.nameHolds) fs::remove(output);
    const bool anotherDevice =
        c.recorded == Recorded::anotherDevice || c.recorded == Recorded::earlierRunAnotherDevice;
    if (anotherDevice) original.device += 1;
    ledger.noteScratchFolder(url(dir, true));
    if (c.recorded == Recorded::earlierRun || c.recorded == Recorded::earlierRunAnotherDevice) {
      // As earlier runs wrote it: the original's "<device>:<inode>" alone.
      std::string record = "A" + aside.string() + '\0' + name.string() + '\0' + std::to_string(original.device) +
                           ':' + std::to_string(original.inode) + '\0';
      std::ofstream(ledger.ledgerURL().path(), std::ios::binary | std::ios::app) << record;
    } else {
      ledger.noteSetAside(url(aside), url(name), original, replacement);
      ledger.forgetSetAside(url(aside));
    }
    if (c.recorded == Recorded::outputChanged) writeFile(output, "output, longer");

    const auto report = sweepLeftovers(container, std::chrono::system_clock::now());
    EXPECT_EQ(namesIn(dir), c.atName.empty() ? std::set<std::string>{} : std::set<std::string>{"photo.jpg"});
    if (!c.atName.empty() && fs::exists(name)) {
      EXPECT_EQ(readFile(name), c.atName);
    }
    const fs::path trash = home.dataHome() / "Trash" / "files";
    const fs::path trashed = trash / (c.trashedAsName ? name.filename() : aside.filename());
    EXPECT_EQ(fs::exists(trash) ? namesIn(trash).size() : 0u, c.inTrash.empty() ? 0u : 1u);
    if (!c.inTrash.empty()) {
      EXPECT_TRUE(fs::exists(trashed)) << "not in the Trash";
      if (fs::exists(trashed)) {
        EXPECT_EQ(readFile(trashed), c.inTrash);
      }
      if (c.trashedAsName) {
        EXPECT_EQ(Trash::current().originalLocation(trashed), name);
      }
    }
    EXPECT_EQ(report.trashedUnproven, !c.inTrash.empty() && !c.trashedAsName ? 1u : 0u);
    EXPECT_FALSE(fs::exists(ledger.ledgerURL().path()));
  }
}

// A kill between reserving a name on a drive without RENAME_NOREPLACE and
// renaming the finished item over its placeholder leaves an empty file or
// folder under the user's visible name. The next start removes it when it is
// exactly the recorded placeholder (empty, with the recorded time); anything
// else under the name stays, and so does a name a placement of this process
// still holds. A record whose folder is away (a drive not plugged in) waits.
TEST(LeftoverSweepTest, APlaceholderAKillLeftAtAReservedNameGoesAtTheNextStart) {
  testing::ScopedHome home;
  const FileURL container = AppGroup::containerURL();
  const ScratchLedger ledger(container);
  const fs::path dir = home.home() / "Drive";
  fs::create_directories(dir);
  const std::int64_t mark = 1'000'000'000;
  const struct {
    const char* name;
    bool folder;
    const char* content;  // a file in the folder, or the file's bytes; nullptr for none
    std::int64_t time;
    bool held;
    bool removed;
  } cases[] = {
      {"placeholder.txt", false, nullptr, mark, false, true},
      {"Placeholder", true, nullptr, mark, false, true},
      {"finished.txt", false, "the finished item", mark, false, false},
      {"Finished", true, "1.jpg", mark, false, false},
      {"users.txt", false, nullptr, mark + 2, false, false},
      {"Users", true, nullptr, mark - 2, false, false},
      {"held.txt", false, nullptr, mark, true, false},
  };
  for (const auto& c : cases) {
    const fs::path item = dir / c.name;
    ledger.noteReserved(url(item, c.folder), mark);
    if (c.folder) {
      fs::create_directories(item);
      if (c.content) writeFile(item / c.content, "bytes");
    } else {
      writeFile(item, c.content ? c.content : "");
    }
    const struct timespec times[2] = {{static_cast<time_t>(c.time), 0}, {static_cast<time_t>(c.time), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, item.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    if (!c.held) ledger.forgetReserved(url(item, c.folder));
  }
  const fs::path away = home.home() / "Away" / "photo.jpg";
  ledger.noteReserved(url(away), mark);
  ledger.forgetReserved(url(away));

  auto report = sweepLeftovers(container, std::chrono::system_clock::now());
  EXPECT_EQ(report.removedPlaceholders, 2u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(dir / c.name), !c.removed);
  }
  EXPECT_EQ(readFile(dir / "finished.txt"), "the finished item");
  EXPECT_EQ(namesIn(dir / "Finished"), std::set<std::string>{"1.jpg"});
  EXPECT_EQ(recordedPaths(ledger), (std::set<std::string>{(dir / "held.txt").string(), away.string()}));

  // Once its placement has ended, the held one goes too.
  ledger.forgetReserved(url(dir / "held.txt"));
  report = sweepLeftovers(container, std::chrono::system_clock::now());
  EXPECT_EQ(report.removedPlaceholders, 1u);
  EXPECT_FALSE(fs::exists(dir / "held.txt"));
}

// Scratch made while the ledger's drive is full is recorded all the same, so
// that a kill does not leave it hidden for good: the ledger keeps room of its
// own on its drive (made by a sweep) and writes the record into it; with no
// room made yet, the folder's record waits in the running program and the
// next sweep writes it once the drive has room again. Either way the next
// start removes the scratch.
TEST(LeftoverSweepTest, ScratchMadeWhileTheLedgersDriveIsFullGoesAtTheNextStart) {
  struct Case {
    const char* what;
    bool roomMade;           // a sweep ran before the drive filled
    bool sweptWithRoomAgain;  // the drive had room again at a sweep before the kill
  };
  const Case cases[] = {
      {"the ledger's room made before the drive filled", true, false},
      {"no room made; a sweep after the drive had room again", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedHome home;
    testing::ScratchDrive drive;
    if (!drive.mounted()) GTEST_SKIP() << "no drive of its own: " << drive.reason();
    const FileURL container = AppGroup::containerURL();
    const fs::path state = fs::path(container.path()) / "state";
    fs::remove_all(state);
    fs::create_directories(state.parent_path());
    fs::create_directory_symlink(drive.path(), state);
    const Date started = std::chrono::system_clock::now() - std::chrono::seconds(1);
    (void)stamped();  // a container in use has its key
    if (c.roomMade) sweepLeftovers(container, std::chrono::system_clock::now());
    drive.fill("filler");

    const fs::path dir = home.home() / "Downloads";
    fs::create_directories(dir);
    const fs::path scratch = ScratchLedger::scratchURL(url(dir, true), ".part").path();
    writeFile(scratch, "half");
    if (c.sweptWithRoomAgain) {
      fs::remove(drive / "filler");
      sweepLeftovers(container, std::chrono::system_clock::now(), started);
      EXPECT_TRUE(fs::exists(scratch)) << "this run's own scratch";
    }

    // Killed; the next start.
    sweepLeftovers(container, std::chrono::system_clock::now() + std::chrono::minutes(2));
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_EQ(namesIn(dir), std::set<std::string>{});
  }
}

// A record the Trash claimed for an item whose move a kill cut short is
// removed at the next start: the claim it left beside it proves it ours. A
// record whose item arrived stays, and a record the claim does not share
// its file with (another program's) is never touched.
TEST(LeftoverSweepTest, ATrashRecordWhoseItemNeverArrivedGoesAtTheNextStart) {
  testing::ScopedHome home;
  const FileURL container = AppGroup::containerURL();
  const Trash trash = Trash::current();
  const fs::path dir = home.home() / "work";
  fs::create_directories(dir);
  writeFile(dir / "a.txt", "a");
  writeFile(dir / "b.txt", "b");
  trash.trash(dir / "b.txt");  // makes the Trash's folders
  // What trash() leaves when killed after claiming each name: the claim, the
  // record sharing its file, and the item not moved (a) or moved (b).
  const std::string record = "[Trash Info]\nPath=x\nDeletionDate=2026-01-01T00:00:00\n";
  for (const std::string item : {"a.txt", "b.txt"}) {
    const fs::path claim = trash.infoFolder() / ScratchLedger(container).newScratchName(Trash::claimSuffix);
    writeFile(claim, record);
    fs::remove(trash.infoFolder() / (item + ".trashinfo"));
    fs::create_hard_link(claim, trash.infoFolder() / (item + ".trashinfo"));
  }
  writeFile(trash.infoFolder() / "other.txt.trashinfo", record);  // another program's, mid-move

  sweepLeftovers(container, std::chrono::system_clock::now(), Date::max(), OtherRuns::none);
  EXPECT_EQ(namesIn(trash.infoFolder()), (std::set<std::string>{"b.txt.trashinfo", "other.txt.trashinfo"}));
  EXPECT_EQ(namesIn(trash.filesFolder()), std::set<std::string>{"b.txt"});
  EXPECT_EQ(readFile(dir / "a.txt"), "a");
}

// A finished trash leaves its record and no claim; a failed one neither.
TEST(LeftoverSweepTest, TrashingLeavesNoClaimBehind) {
  testing::ScopedHome home;
  const Trash trash = Trash::current();
  const fs::path dir = home.home() / "work";
  fs::create_directories(dir);
  writeFile(dir / "a.txt", "a");
  trash.trash(dir / "a.txt");
  EXPECT_EQ(namesIn(trash.infoFolder()), std::set<std::string>{"a.txt.trashinfo"});
  EXPECT_EQ(fs::hard_link_count(trash.infoFolder() / "a.txt.trashinfo"), 1u);
  EXPECT_THROW(trash.trash(dir / "missing.txt"), fs::filesystem_error);
  EXPECT_EQ(namesIn(trash.infoFolder()), std::set<std::string>{"a.txt.trashinfo"});
}

TEST(LeftoverSweepTest, RecordsFromManyThreadsAreAllKept) {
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
  EXPECT_EQ(sweepLeftovers(container, std::chrono::system_clock::now()).restoredParked, 200u);
  EXPECT_EQ(namesIn(dir).size(), 200u);
  EXPECT_TRUE(fs::exists(dir / "7-24 with\nbreak"));
}

// A folder noted on another thread while a sweep settles the ledger waits for
// the sweep and is in the ledger after it; neither waits for the other for good.
TEST(LeftoverSweepTest, AFolderNotedWhileTheLedgerIsRewrittenIsKept) {
  testing::ScopedHome home;
  const FileURL container = AppGroup::containerURL();
  const ScratchLedger ledger(container);
  const fs::path old = home.home() / "old";
  const fs::path fresh = home.home() / "fresh";
  fs::create_directories(old);
  fs::create_directories(fresh);
  ledger.noteScratchFolder(url(old, true));

  std::promise<void> rewritten;
  std::future<void> done = rewritten.get_future();
  std::jthread noter;
  std::thread([&] {
    ledger.rewrite(
        [&](const std::vector<ScratchLedger::Record>& records) {
          noter = std::jthread([&] { ledger.noteScratchFolder(url(fresh, true)); });
          // Long enough for the other thread to reach the ledger's lock.
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          return records;
        },
        ScratchLedger::NotedFolders::keep);
    rewritten.set_value();
  }).detach();
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the rewrite and the other thread wait for each other";
    std::_Exit(1);
  }
  noter.join();

  std::set<std::string> folders;
  ledger.rewrite(
      [&](const std::vector<ScratchLedger::Record>& records) {
        for (const auto& record : records) {
          if (record.kind == ScratchLedger::Record::Kind::folder) folders.insert(record.path);
        }
        return records;
      },
      ScratchLedger::NotedFolders::keep);
  EXPECT_TRUE(folders.contains(url(fresh, true).path())) << ::testing::PrintToString(folders);
  EXPECT_TRUE(folders.contains(url(old, true).path()));
}

}  // namespace
}  // namespace palvex
