// A batch rename killed at every point of its moves, in a child process that
// SIGKILLs itself, then recovered from its journal as the next start does.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "palvex/core/rename/RenameJournal.hpp"
#include "palvex/core/rename/RenameTransaction.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using palvex::testing::readFile;
using palvex::testing::TempDir;
using palvex::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// The real disk; the process kills itself just before or just after move
// number `killAt`, or fails that move (so that the roll-back runs) and kills
// itself just after a move halfway through the roll-back.
class KillingFiles : public RenameFileOperations {
 public:
  enum class When { beforeMove, afterMove, duringRollBack };
  KillingFiles(std::size_t killAt, When when) : killAt_(killAt), when_(when) {}

  bool exists(const FileURL& url) override { return real_.exists(url); }
  std::optional<FileIdentity> identity(const FileURL& url) override { return real_.identity(url); }
  std::error_code move(const FileURL& from, const FileURL& to) override {
    const std::size_t n = count_++;
    if (when_ == When::duringRollBack) {
      if (n == killAt_) return std::make_error_code(std::errc::io_error);
      const auto error = real_.move(from, to);
      if (n == killAt_ + (killAt_ + 1) / 2) ::kill(::getpid(), SIGKILL);
      return error;
    }
    if (n == killAt_ && when_ == When::beforeMove) ::kill(::getpid(), SIGKILL);
    const auto error = real_.move(from, to);
    if (n == killAt_ && when_ == When::afterMove) ::kill(::getpid(), SIGKILL);
    return error;
  }

 private:
  std::size_t killAt_;
  When when_;
  std::size_t count_ = 0;
  SystemRenameFileOperations real_;
};

class RenameJournalTest : public ::testing::Test {
 protected:
  RenameJournalTest() : journal_(FileURL::path((state_.path() / "renames").string(), true)) {}

  FileURL at(const std::string& name) const { return FileURL::path((dir_.path() / name).string()); }

  // Relative path → content of every entry below the folder; folders as "/".
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      out[fs::relative(entry.path(), dir_.path()).string()] = entry.is_directory() ? "/" : readFile(entry.path());
    }
    return out;
  }

  // Runs `work` in a child process; true when the child died of SIGKILL
  // rather than ending.
  static bool killedInChild(const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
      work();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // Runs the batch in a child that is killed as `files` says.
  bool runKilled(const RenameTransaction& batch, std::size_t killAt, KillingFiles::When when) {
    return killedInChild([&] {
      KillingFiles files(killAt, when);
      batch.execute(files, journal_);
    });
  }

  // Rolls back as the start does, in a child that kills itself just before or
  // just after move number `killAt` of the roll-back.
  bool recoverKilled(std::size_t killAt, bool afterMove) {
    return killedInChild([&] {
      KillingFiles files(killAt, afterMove ? KillingFiles::When::afterMove : KillingFiles::When::beforeMove);
      recoverInterruptedRenames(journal_, files);
    });
  }

  std::size_t journalsLeft() const {
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it(journal_.folder().path(), error), end; !error && it != end; it.increment(error)) {
      ++count;
    }
    return count;
  }

  TempDir dir_;
  TempDir state_;
  RenameJournal journal_;
};

}  // namespace

TEST_F(RenameJournalTest, ABatchKilledAtAnyMoveIsRolledBackAtTheNextStart) {
  // A folder with a file inside, a chain, a swap and a case-only change.
  fs::create_directory(dir_.path() / "d");
  for (const auto& name : {"d/x", "a", "b", "p", "q", "f", "m"}) writeFile(dir_.path() / name, name);
  const RenameTransaction batch({{at("d"), at("D")},
                                 {at("d/x"), at("d/y")},
                                 {at("a"), at("b")},
                                 {at("b"), at("c")},
                                 {at("p"), at("q")},
                                 {at("q"), at("p")},
                                 {at("f"), at("F")},
                                 {at("m"), at("n")}});
  const auto before = tree();
  // Eleven moves: the swap and the case-only change step aside once each.
  const std::size_t moves = 11;

  for (const auto when : {KillingFiles::When::beforeMove, KillingFiles::When::afterMove,
                          KillingFiles::When::duringRollBack}) {
    // A failure at the first move leaves nothing to roll back, so nothing to kill.
    for (std::size_t killAt = when == KillingFiles::When::duringRollBack ? 1 : 0; killAt < moves; ++killAt) {
      SCOPED_TRACE("kill " + std::to_string(static_cast<int>(when)) + " at move " + std::to_string(killAt));
      ASSERT_TRUE(runKilled(batch, killAt, when));
      const auto report = recoverInterruptedRenames(journal_);
      EXPECT_EQ(report.journals, 1u);
      EXPECT_EQ(report.stranded, 0u);
      EXPECT_EQ(tree(), before);
      EXPECT_EQ(journalsLeft(), 0u);
    }
  }
  // The batch itself is whole: run to its end, it renames everything.
  const auto outcome = batch.execute(defaultRenameFileOperations(), journal_);
  ASSERT_TRUE(outcome.isSuccess());
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"D", "/"},
                                                        {"D/y", "d/x"},
                                                        {"b", "a"},
                                                        {"c", "b"},
                                                        {"p", "q"},
                                                        {"q", "p"},
                                                        {"F", "f"},
                                                        {"n", "m"}}));
  EXPECT_EQ(journalsLeft(), 0u);
}

TEST_F(RenameJournalTest, ARunningBatchsJournalIsLeftAlone) {
  writeFile(dir_.path() / "a", "a");
  const RenameJournal::Writer running(journal_, {{at("a").path(), at("b").path()}});
  ASSERT_EQ(journalsLeft(), 1u);
  const auto report = recoverInterruptedRenames(journal_);
  EXPECT_EQ(report.journals, 0u);
  EXPECT_EQ(journalsLeft(), 1u);
}

TEST_F(RenameJournalTest, AMoveThatCannotBeUndoneLeavesAVisibleName) {
  writeFile(dir_.path() / "p", "p");
  writeFile(dir_.path() / "q", "q");
  const RenameTransaction swap({{at("p"), at("q")}, {at("q"), at("p")}});
  // Killed after "q" took "p"'s name, with "p" aside under a temporary; then
  // a new "q" appears. The old "q" stays at "p", so "p" cannot go back.
  ASSERT_TRUE(runKilled(swap, 1, KillingFiles::When::afterMove));
  writeFile(dir_.path() / "q", "new q");
  const auto report = recoverInterruptedRenames(journal_);
  EXPECT_EQ(report.journals, 1u);
  EXPECT_EQ(report.stranded, 1u);
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"p", "q"}, {"q", "new q"}, {"p (recovered)", "p"}}));
}

TEST_F(RenameJournalTest, AStartKilledWhileItRollsBackLeavesAJournalTheNextStartFinishes) {
  // An exchange, a cycle of three and a plain rename, each file holding its
  // own old name: any file under another name, lost or doubled shows.
  for (const auto& name : {"p", "q", "a", "b", "c", "m"}) writeFile(dir_.path() / name, name);
  const RenameTransaction batch({{at("p"), at("q")},
                                 {at("q"), at("p")},
                                 {at("a"), at("b")},
                                 {at("b"), at("c")},
                                 {at("c"), at("a")},
                                 {at("m"), at("n")}});
  const auto before = tree();
  // Eight moves: the exchange and the cycle step aside once each.
  const std::size_t moves = 8;

  struct BatchKill {
    KillingFiles::When when;
    std::size_t at;
  };
  std::vector<BatchKill> batchKills;
  for (std::size_t at = 0; at < moves; ++at) batchKills.push_back({KillingFiles::When::afterMove, at});
  for (std::size_t at = 1; at < moves; ++at) batchKills.push_back({KillingFiles::When::duringRollBack, at});

  for (const auto& batchKill : batchKills) {
    // Every move of the start's roll-back, killed just before and just after
    // it; the loop ends where the roll-back has fewer moves than that. The
    // next start then finishes, or is killed once more after its first move
    // before a third one finishes.
    for (const bool afterMove : {false, true}) {
      for (const bool killedAgain : {false, true}) {
        for (std::size_t killAt = 0;; ++killAt) {
          SCOPED_TRACE("batch killed " + std::to_string(static_cast<int>(batchKill.when)) + " at move " +
                       std::to_string(batchKill.at) + ", its roll-back killed " + (afterMove ? "after" : "before") +
                       " move " + std::to_string(killAt) + (killedAgain ? ", and the next after move 0" : ""));
          ASSERT_TRUE(runKilled(batch, batchKill.at, batchKill.when));
          const bool killed = recoverKilled(killAt, afterMove);
          if (killed) {
            if (killedAgain) recoverKilled(0, true);
            const auto report = recoverInterruptedRenames(journal_);
            EXPECT_EQ(report.stranded, 0u);
          }
          EXPECT_EQ(tree(), before);
          EXPECT_EQ(journalsLeft(), 0u);
          if (!killed) break;
        }
      }
    }
  }
}

TEST_F(RenameJournalTest, AJournalWithoutTheMarkOfARollBackIsStillRolledBack) {
  // As a batch of the earlier journal wrote it: an exchange whose third move
  // failed and whose roll-back had moved one file back, with no mark of the
  // roll-back's beginning.
  writeFile(dir_.path() / "p", "p");
  writeFile(dir_.path() / "q", "q");
  const std::string hidden = at(std::string(kRenameTemporaryPrefix) + "0").path();
  ASSERT_TRUE(killedInChild([&] {
    RenameJournal::Writer writer(journal_, {{at("p").path(), hidden}, {at("q").path(), at("p").path()},
                                            {hidden, at("q").path()}});
    SystemRenameFileOperations files;
    if (files.move(at("p"), FileURL::path(hidden))) return;
    writer.moved();
    if (files.move(at("q"), at("p"))) return;
    writer.moved();
    if (files.move(at("p"), at("q"))) return;
    writer.movedBack();
    ::kill(::getpid(), SIGKILL);
  }));
  const auto report = recoverInterruptedRenames(journal_);
  EXPECT_EQ(report.journals, 1u);
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"p", "p"}, {"q", "q"}}));
}
