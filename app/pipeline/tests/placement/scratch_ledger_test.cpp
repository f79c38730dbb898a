// The sweep at start: leftover temporaries go, parked items go back (or go
// when their replacement arrived), and nothing else is touched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "palvex/pipeline/ScratchLedger.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::readFile;
using testing::writeFile;

FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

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

TEST(ScratchLedgerTest, ParkedItemsGoBackUnlessTheirReplacementArrived) {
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
  EXPECT_EQ(report.removedParked, 1u);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"report.txt", "notes.txt", "Folder"}));
  EXPECT_EQ(readFile(dir / "report.txt"), "old report");
  EXPECT_EQ(readFile(dir / "notes.txt"), "new notes");
  EXPECT_EQ(readFile(dir / "Folder" / "sub" / "x"), "x");
  EXPECT_FALSE(fs::exists(ledger.ledgerURL().path()));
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
