// A batch rename killed at every point of its moves, in a child process that
// SIGKILLs itself, then recovered from its journal as the next start does.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

  // Runs the batch in a child that is killed as `files` says; true when the
  // child died of SIGKILL rather than ending the batch.
  bool runKilled(const RenameTransaction& batch, std::size_t killAt, KillingFiles::When when) {
    const pid_t child = ::fork();
    if (child == 0) {
      KillingFiles files(killAt, when);
      batch.execute(files, journal_);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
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
