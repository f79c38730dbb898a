#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "palvex/core/rename/RenameTransaction.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using palvex::testing::readFile;
using palvex::testing::TempDir;
using palvex::testing::writeFile;
using Step = RenameTransaction::Step;
using Failure = RenameTransaction::Failure;
namespace fs = std::filesystem;

namespace {

// The real disk, with moves chosen by a predicate failing with EIO. Every move
// is logged as "from>to" by last path component.
class FlakyFiles : public RenameFileOperations {
 public:
  std::function<bool(const FileURL& from, const FileURL& to)> failWhen = [](const FileURL&, const FileURL&) {
    return false;
  };
  std::function<bool(const FileURL&)> hide = [](const FileURL&) { return false; };  // pretend nothing is there
  std::function<FileURL(const FileURL&)> lookUp = [](const FileURL& url) { return url; };  // e.g. ignore case
  std::vector<std::string> log;

  bool exists(const FileURL& url) override { return !hide(url) && real_.exists(lookUp(url)); }
  std::optional<FileIdentity> identity(const FileURL& url) override {
    return hide(url) ? std::nullopt : real_.identity(lookUp(url));
  }
  std::error_code move(const FileURL& from, const FileURL& to) override {
    log.push_back(label(from) + ">" + label(to));
    if (failWhen(from, to)) return std::make_error_code(std::errc::io_error);
    return real_.move(from, to);
  }

  // Temporaries are logged as "~" so logs stay readable.
  static std::string label(const FileURL& url) {
    const std::string name = url.lastPathComponent();
    return name.starts_with(kRenameTemporaryPrefix) ? "~" : name;
  }

 private:
  SystemRenameFileOperations real_;
};

bool isTemporary(const FileURL& url) { return url.lastPathComponent().starts_with(kRenameTemporaryPrefix); }

class RenameTransactionTest : public ::testing::Test {
 protected:
  FileURL at(const std::string& name) const { return FileURL::path((dir_.path() / name).string()); }

  // Each file holds its own first name, so contents show where it went.
  void make(const std::vector<std::string>& names) {
    for (const auto& name : names) writeFile(dir_.path() / name, "content of " + name);
  }

  // Name → content of every entry in the folder.
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      out[entry.path().filename().string()] = readFile(entry.path());
    }
    return out;
  }

  // Relative path → content of every entry below the folder; folders as "/".
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      out[fs::relative(entry.path(), dir_.path()).string()] = entry.is_directory() ? "/" : readFile(entry.path());
    }
    return out;
  }

  // Folders first, each file holding its own first path.
  void makeTree(const std::vector<std::string>& folders, const std::vector<std::string>& files) {
    for (const auto& folder : folders) fs::create_directories(dir_.path() / folder);
    make(files);
  }

  // Hidden temporaries anywhere below the folder.
  std::vector<std::string> temporariesBelow() const {
    std::vector<std::string> out;
    for (const auto& [path, content] : tree()) {
      if (fs::path(path).filename().string().starts_with(kRenameTemporaryPrefix)) out.push_back(path);
    }
    return out;
  }

  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& [name, content] : folder()) {
      if (name.starts_with(kRenameTemporaryPrefix)) out.push_back(name);
    }
    return out;
  }

  RenameTransaction transaction(const std::vector<std::pair<std::string, std::string>>& renames) const {
    std::vector<Step> steps;
    for (const auto& [from, to] : renames) steps.push_back(Step{at(from), at(to)});
    return RenameTransaction(std::move(steps));
  }

  TempDir dir_;
};

}  // namespace

TEST_F(RenameTransactionTest, SwapsCyclesAndChainsInOneBatch) {
  make({"a", "b", "c", "d", "e", "f", "g", "scan\xff.pdf"});
  const auto batch = transaction({
      {"a", "b"}, {"b", "a"},                // swap
      {"c", "d"}, {"d", "e"}, {"e", "c"},    // three-cycle
      {"f", "F"},                            // case only
      {"g", "new"},                          // into a free name
      {"scan\xff.pdf", "scan\xfe.pdf"},      // names are bytes, not text
  });
  const auto outcome = batch.execute();
  ASSERT_TRUE(outcome.isSuccess());
  EXPECT_EQ(outcome.completed, batch.steps());
  EXPECT_FALSE(outcome.rolledBack);
  EXPECT_TRUE(outcome.stranded.empty());
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"a", "content of b"},
                                                          {"b", "content of a"},
                                                          {"c", "content of e"},
                                                          {"d", "content of c"},
                                                          {"e", "content of d"},
                                                          {"F", "content of f"},
                                                          {"new", "content of g"},
                                                          {"scan\xfe.pdf", "content of scan\xff.pdf"}}));
}

TEST_F(RenameTransactionTest, EmptyTransactionSucceeds) {
  const auto outcome = RenameTransaction().execute();
  EXPECT_TRUE(outcome.isSuccess());
  EXPECT_TRUE(outcome.completed.empty());
  EXPECT_FALSE(outcome.rolledBack);
}

TEST_F(RenameTransactionTest, BuiltFromPreviewTakesOnlyChangedItemsWithoutProblems) {
  make({"a.txt", "b.txt", "c.txt", "taken.txt"});
  const auto preview = RenamePreviewEngine::validate({at("a.txt"), at("b.txt"), at("c.txt")},
                                                     {"a.txt", "  b2.txt", "taken.txt"},
                                                     [](const FileURL& url) { return fs::exists(url.path()); });
  const RenameTransaction batch(preview);
  EXPECT_EQ(batch.steps(), (std::vector<Step>{{at("b.txt"), at("  b2.txt")}}));
}

TEST_F(RenameTransactionTest, RevalidationRefusesBeforeAnythingMoves) {
  make({"a.txt", "b.txt", "other.txt"});
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> renames;
    Failure failure;
  };
  const Case cases[] = {
      {"source gone", {{"a.txt", "x.txt"}, {"gone.txt", "y.txt"}}, Failure::sourceMissing(at("gone.txt"))},
      {"name of a file outside the batch", {{"a.txt", "other.txt"}}, Failure::destinationExists(at("other.txt"))},
      {"destinations differ in case only", {{"a.txt", "Same.txt"}, {"b.txt", "same.TXT"}},
       Failure::duplicate("same.TXT")},
      {"name of a file of the batch that stays", {{"a.txt", "b.txt"}}, Failure::destinationExists(at("b.txt"))},
  };
  const auto before = folder();
  for (const auto& c : cases) {
    const auto batch = transaction(c.renames);
    EXPECT_EQ(batch.revalidate(), c.failure) << c.label;
    // The batch itself meets the same reason (a duplicate before any move,
    // the others at the move they stop) and leaves every name as it was.
    FlakyFiles files;
    const auto outcome = batch.execute(files);
    EXPECT_EQ(outcome.failure, c.failure) << c.label;
    // Every case but the duplicate is met by a move, after which the batch rolls back.
    EXPECT_EQ(outcome.rolledBack, c.failure.kind != Failure::Kind::duplicate) << c.label;
    EXPECT_TRUE(outcome.completed.empty()) << c.label;
    EXPECT_EQ(folder(), before) << c.label;
  }
}

// Moving "A.txt" away does not free "a.txt" on a case-sensitive disk: the
// unselected "a.txt" must survive byte for byte, whether the check before the
// moves sees it or it appears only afterwards.
TEST_F(RenameTransactionTest, CaseDifferingNameIsNeverOverwritten) {
  make({"A.txt", "b.txt"});
  const std::string precious("precious\0bytes\xff", 15);
  writeFile(dir_.path() / "a.txt", precious);
  const auto batch = transaction({{"A.txt", "c.txt"}, {"b.txt", "a.txt"}});
  const auto before = folder();

  EXPECT_EQ(batch.execute().failure, Failure::destinationExists(at("a.txt")));
  EXPECT_EQ(folder(), before);

  FlakyFiles racing;  // the check misses "a.txt"; the move itself must refuse it
  racing.hide = [](const FileURL& url) { return url.lastPathComponent() == "a.txt"; };
  const auto outcome = batch.execute(racing);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->kind, Failure::Kind::destinationExists);
  EXPECT_EQ(outcome.failure->url, at("a.txt"));
  EXPECT_TRUE(outcome.rolledBack);
  EXPECT_EQ(readFile(dir_.path() / "a.txt"), precious);
  EXPECT_EQ(folder(), before);
}

// On a volume that ignores case, "A.txt" finds the file "a.txt" itself: that
// name is freed by the batch only when it leads to a file of the batch.
TEST_F(RenameTransactionTest, VolumeThatIgnoresCase) {
  make({"a.txt", "x.txt"});
  fs::create_hard_link(dir_.path() / "a.txt", dir_.path() / "link.txt");
  FlakyFiles files;
  files.lookUp = [this](const FileURL& url) {
    return url.lastPathComponent() == "A.txt" ? at("a.txt") : url;
  };
  EXPECT_EQ(transaction({{"a.txt", "A.txt"}}).revalidate(files), std::nullopt);
  EXPECT_EQ(transaction({{"x.txt", "A.txt"}}).revalidate(files), Failure::destinationExists(at("A.txt")));
  // Another name of the same file (a hard link) is still taken.
  EXPECT_EQ(transaction({{"a.txt", "link.txt"}}).revalidate(files), Failure::destinationExists(at("link.txt")));
}

// Plain renames and chains take one move per file, straight to the new name
// (a chain from its far end); only a cycle puts one file aside.
TEST_F(RenameTransactionTest, MovesStraightToNewNamesAndStepsAsideOnlyInCycles) {
  struct Case {
    std::string label;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<std::string> moves;
  };
  const Case cases[] = {
      {"free names", {"1", "2"}, {{"1", "one"}, {"2", "two"}}, {"1>one", "2>two"}},
      {"chain", {"a", "b"}, {{"a", "b"}, {"b", "c"}}, {"b>c", "a>b"}},
      {"swap", {"a", "b"}, {{"a", "b"}, {"b", "a"}}, {"a>~", "b>a", "~>b"}},
      {"case only", {"f"}, {{"f", "F"}}, {"f>~", "~>F"}},
      {"chain into a cycle", {"x", "a", "b"}, {{"x", "y"}, {"a", "b"}, {"b", "a"}}, {"x>y", "a>~", "b>a", "~>b"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_.path());
    fs::create_directory(dir_.path());
    make(c.files);
    FlakyFiles files;
    EXPECT_TRUE(transaction(c.renames).execute(files).isSuccess()) << c.label;
    EXPECT_EQ(files.log, c.moves) << c.label;
    EXPECT_TRUE(temporaries().empty()) << c.label;
  }
}

TEST_F(RenameTransactionTest, FailureMidwayRollsBack) {
  make({"1", "2", "3", "4", "5"});
  const auto batch = transaction({{"1", "one"}, {"2", "two"}, {"3", "three"}, {"4", "four"}, {"5", "five"}});
  const auto before = folder();
  FlakyFiles files;
  files.failWhen = [](const FileURL& from, const FileURL&) { return from.lastPathComponent() == "3"; };

  const auto outcome = batch.execute(files);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->kind, Failure::Kind::system);
  EXPECT_EQ(outcome.failure->url, at("three"));
  EXPECT_EQ(outcome.failure->message, std::make_error_code(std::errc::io_error).message());
  EXPECT_TRUE(outcome.rolledBack);
  EXPECT_TRUE(outcome.completed.empty());
  EXPECT_TRUE(outcome.stranded.empty());
  EXPECT_EQ(files.log, (std::vector<std::string>{"1>one", "2>two", "3>three", "two>2", "one>1"}));
  EXPECT_EQ(folder(), before);
}

TEST_F(RenameTransactionTest, FailureInsideACycleRollsBack) {
  make({"1", "2", "3", "4", "5"});
  // Each file takes the next one's name: one steps aside, the others follow.
  const auto batch = transaction({{"1", "2"}, {"2", "3"}, {"3", "4"}, {"4", "5"}, {"5", "1"}});
  const auto before = folder();
  FlakyFiles files;
  bool failedOnce = false;  // the roll-back's own move to "4" works
  files.failWhen = [&failedOnce](const FileURL& from, const FileURL& to) {
    if (failedOnce || from.lastPathComponent() != "3" || to.lastPathComponent() != "4") return false;
    return failedOnce = true;
  };

  const auto outcome = batch.execute(files);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->kind, Failure::Kind::system);
  EXPECT_EQ(outcome.failure->url, at("4"));  // the third step's destination
  EXPECT_TRUE(outcome.rolledBack);
  EXPECT_TRUE(outcome.completed.empty());
  EXPECT_TRUE(outcome.stranded.empty());
  EXPECT_EQ(files.log, (std::vector<std::string>{"1>~", "5>1", "4>5", "3>4",  // fails at the third step
                                                 "5>4", "1>5", "~>1"}));      // every move back, last first
  EXPECT_EQ(folder(), before);
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(RenameTransactionTest, FailedRollBackIsReportedWithWhereTheFileIs) {
  make({"1", "2", "3"});
  {
    const auto batch = transaction({{"1", "2"}, {"2", "1"}});
    FlakyFiles files;
    // The swap fails at its last move, and "1" cannot leave its temporary.
    files.failWhen = [](const FileURL& from, const FileURL&) { return isTemporary(from); };
    const auto outcome = batch.execute(files);
    EXPECT_EQ(outcome.failure->url, at("2"));
    EXPECT_TRUE(outcome.rolledBack);
    ASSERT_EQ(outcome.stranded.size(), 1u);
    EXPECT_EQ(outcome.stranded[0].source, at("1"));
    ASSERT_EQ(temporaries().size(), 1u);
    EXPECT_EQ(outcome.stranded[0].location, at(temporaries()[0]));
    EXPECT_EQ(readFile(outcome.stranded[0].location.path()), "content of 1");
    EXPECT_FALSE(outcome.stranded[0].message.empty());
    EXPECT_EQ(readFile(dir_.path() / "2"), "content of 2");
    fs::rename(outcome.stranded[0].location.path(), dir_.path() / "1");
  }
  {
    const auto batch = transaction({{"1", "one"}, {"2", "two"}, {"3", "three"}});
    FlakyFiles files;
    // Placing fails at "three", and "one" cannot move back.
    files.failWhen = [](const FileURL& from, const FileURL& to) {
      return to.lastPathComponent() == "three" || from.lastPathComponent() == "one";
    };
    const auto outcome = batch.execute(files);
    EXPECT_EQ(outcome.failure->url, at("three"));
    EXPECT_EQ(outcome.stranded,
              (std::vector<RenameTransaction::Stranded>{
                  {at("1"), at("one"), std::make_error_code(std::errc::io_error).message()}}));
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{
                            {"one", "content of 1"}, {"2", "content of 2"}, {"3", "content of 3"}}));
  }
}

TEST_F(RenameTransactionTest, InverseUndoesACompletedBatch) {
  make({"a", "b"});
  const auto batch = transaction({{"a", "b"}, {"b", "c"}});
  EXPECT_EQ(batch.inverse(), transaction({{"b", "a"}, {"c", "b"}}));
  const auto before = folder();
  ASSERT_TRUE(batch.execute().isSuccess());
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"b", "content of a"}, {"c", "content of b"}}));

  const auto undone = batch.inverse().execute();
  EXPECT_TRUE(undone.isSuccess());
  EXPECT_EQ(undone.completed, batch.inverse().steps());
  EXPECT_EQ(folder(), before);
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(RenameTransactionTest, UndoThatCannotRunSaysSo) {
  make({"a", "b"});
  const auto batch = transaction({{"a", "x"}, {"b", "y"}});
  ASSERT_TRUE(batch.execute().isSuccess());

  // An old name was taken in the meantime: the undo stops there and leaves
  // every name as it was.
  writeFile(dir_.path() / "a", "new file");
  const auto refused = batch.inverse().execute();
  EXPECT_EQ(refused.failure, Failure::destinationExists(at("a")));
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{
                          {"a", "new file"}, {"x", "content of a"}, {"y", "content of b"}}));
  fs::remove(dir_.path() / "a");

  // A move of the undo fails: the undo rolls itself back and reports it.
  FlakyFiles files;
  files.failWhen = [](const FileURL&, const FileURL& to) { return to.lastPathComponent() == "b"; };
  const auto failed = batch.inverse().execute(files);
  ASSERT_TRUE(failed.failure);
  EXPECT_EQ(failed.failure->kind, Failure::Kind::system);
  EXPECT_EQ(failed.failure->url, at("b"));
  EXPECT_TRUE(failed.rolledBack);
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"x", "content of a"}, {"y", "content of b"}}));
}

// A selection from a list view with expanded folders holds a folder and files
// inside it. Each step names its file by the path it has before the batch; a
// file ends up inside its folder's new name, whatever the order of the steps.
TEST_F(RenameTransactionTest, RenamesFoldersTogetherWithTheirContents) {
  struct Case {
    std::string label;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> renames;
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {"folder, then file inside",
       {"d"}, {"d/x"},
       {{"d", "D"}, {"d/x", "d/y"}},
       {{"D", "/"}, {"D/y", "content of d/x"}}},
      {"file inside, then folder",
       {"d"}, {"d/x"},
       {{"d/x", "d/y"}, {"d", "D"}},
       {{"D", "/"}, {"D/y", "content of d/x"}}},
      {"folder, child folder and grandchild",
       {"d/e"}, {"d/e/f", "d/e/other"},
       {{"d", "D"}, {"d/e", "d/E"}, {"d/e/f", "d/e/g"}},
       {{"D", "/"}, {"D/E", "/"}, {"D/E/g", "content of d/e/f"}, {"D/E/other", "content of d/e/other"}}},
      {"grandchild first",
       {"d/e"}, {"d/e/f"},
       {{"d/e/f", "d/e/g"}, {"d/e", "d/E"}, {"d", "D"}},
       {{"D", "/"}, {"D/E", "/"}, {"D/E/g", "content of d/e/f"}}},
      // "a/x" is the file in the folder that was "a" before the batch, and the
      // name a file inside takes may be one another file inside gives up.
      {"two folders exchange names, a file inside follows its folder",
       {"a", "b"}, {"a/x", "a/y", "b/x"},
       {{"a", "b"}, {"b", "a"}, {"a/x", "a/y"}, {"a/y", "a/x"}},
       {{"a", "/"}, {"a/x", "content of b/x"}, {"b", "/"},
        {"b/x", "content of a/y"}, {"b/y", "content of a/x"}}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_.path());
    fs::create_directory(dir_.path());
    makeTree(c.folders, c.files);
    const auto before = tree();
    const auto batch = transaction(c.renames);

    const auto outcome = batch.execute();
    EXPECT_EQ(outcome.failure, std::nullopt) << c.label;
    EXPECT_EQ(outcome.completed, batch.steps()) << c.label;
    EXPECT_EQ(tree(), c.after) << c.label;

    const auto undone = batch.inverse().execute();
    EXPECT_EQ(undone.failure, std::nullopt) << c.label;
    EXPECT_EQ(tree(), before) << c.label;
  }
}

TEST_F(RenameTransactionTest, UndoNamesFilesInsideARenamedFolderByItsNewName) {
  const auto batch = transaction({{"d/x", "d/y"}, {"d", "D"}, {"d/e", "d/E"}, {"d/e/f", "d/e/g"}});
  EXPECT_EQ(batch.inverse(), transaction({{"D/y", "D/x"}, {"D", "d"}, {"D/E", "D/e"}, {"D/E/g", "D/E/f"}}));
}

// A move failing anywhere in a batch of a folder, a folder inside it and a
// file inside that rolls every move back, last first: nothing is left under a
// temporary name, and every name is as before.
TEST_F(RenameTransactionTest, FailureAtAnyMoveOfANestedBatchRollsEverythingBack) {
  makeTree({"d/e"}, {"d/e/f", "d/g"});
  const auto before = tree();
  const auto batch = transaction({{"d/e/f", "d/e/F"}, {"d", "D"}, {"d/g", "d/G"}, {"d/e", "d/E"}});
  std::size_t moves = 0;
  {
    FlakyFiles probe;
    ASSERT_TRUE(batch.execute(probe).isSuccess());
    moves = probe.log.size();
    ASSERT_TRUE(batch.inverse().execute().isSuccess());
    ASSERT_EQ(tree(), before);
  }
  for (std::size_t failing = 0; failing < moves; ++failing) {
    FlakyFiles files;
    std::size_t count = 0;
    files.failWhen = [&count, failing](const FileURL&, const FileURL&) { return count++ == failing; };
    const auto outcome = batch.execute(files);
    ASSERT_TRUE(outcome.failure) << "move " << failing;
    EXPECT_EQ(outcome.failure->kind, Failure::Kind::system) << "move " << failing;
    EXPECT_TRUE(outcome.rolledBack) << "move " << failing;
    EXPECT_TRUE(outcome.stranded.empty()) << "move " << failing;
    EXPECT_EQ(files.log.size(), 2 * failing + 1) << "move " << failing;  // each move made is undone once
    EXPECT_EQ(tree(), before) << "move " << failing;
  }
  EXPECT_TRUE(temporariesBelow().empty());
}

// When a file inside a folder cannot move back, it is listed where it is after
// the roll-back, which has brought its folder back around it.
TEST_F(RenameTransactionTest, StrandedFileInsideAFolderIsListedWhereItEndsUp) {
  makeTree({"d"}, {"d/x"});
  const auto batch = transaction({{"d", "D"}, {"d/x", "d/y"}, {"other", "new"}});
  make({"other"});
  FlakyFiles files;
  // Renaming "other" fails; then "y" cannot go back to "x".
  files.failWhen = [](const FileURL& from, const FileURL& to) {
    return to.lastPathComponent() == "new" || (from.lastPathComponent() == "y" && to.lastPathComponent() == "x");
  };
  const auto outcome = batch.execute(files);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->url, at("new"));
  ASSERT_EQ(outcome.stranded.size(), 1u);
  EXPECT_EQ(outcome.stranded[0].source, at("d/x"));
  EXPECT_EQ(outcome.stranded[0].location, at("d/y"));
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{
                        {"d", "/"}, {"d/y", "content of d/x"}, {"other", "content of other"}}));
}

TEST_F(RenameTransactionTest, LinkingFallbackNeverReplaces) {
  make({"a", "b"});
  EXPECT_EQ(SystemRenameFileOperations::moveByLinking(at("a"), at("b")), std::make_error_code(std::errc::file_exists));
  EXPECT_EQ(SystemRenameFileOperations::moveByLinking(at("a"), at("c")), std::error_code());
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"b", "content of b"}, {"c", "content of a"}}));
}
