/*
 * Hands batches of current files and proposed names to the preview engine and checks which problem
 * each file gets and whether the batch may run. Finished names go in through validate, while
 * preview first derives them from a rule list and a table of dates. The disk is a callback that
 * says whether a name is taken, so no real file is touched, and a null callback stands in where
 * the disk plays no part. Several tests also record what the callback was asked, because a wrong
 * question can matter as much as a wrong answer.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "palvex/core/rename/RenamePreview.hpp"

using namespace palvex;
using P = RenameProblem;

namespace palvex {
// GoogleTest finds this through argument-dependent lookup, so it has to live in the namespace of
// the enum. Without it a failed comparison would print raw bytes or a number in place of the
// problem's name.
void PrintTo(RenameProblem problem, std::ostream* out) {
  // Indexed by the enumerator's value, so the entries must follow the enum's order from 0, and a
  // new enumerator needs an entry here or the lookup runs past the end.
  static const char* const names[] = {"empty",     "invalidName", "duplicateInBatch", "existsOnDisk",
                                      "unchanged", "ruleFailed",  "undecodableName"};
  *out << names[static_cast<int>(problem)];
}
}  // namespace palvex

namespace {

FileURL inFolder(const std::string& name) { return FileURL::path("/photos/" + name); }

// A disk holding the given names in "/photos"; records every question.
struct FakeDisk {
  // Compared byte by byte: "a.txt" in the set says nothing about "A.txt". The "case trap" row
  // below relies on this.
  std::set<std::string> names;
  // Last path components in the order they were asked about, whatever the answer was.
  std::vector<std::string> asked;
  // The returned callback holds a pointer to this object, so the disk must stay alive and in place
  // for as long as the callback is used.
  RenameExistsCheck check() {
    return [this](const FileURL& url) {
      asked.push_back(url.lastPathComponent());
      // A question about another folder is answered with false, but it has already been recorded
      // and so still shows in the counts.
      return url.deletingLastPathComponent().path() == "/photos" && names.contains(url.lastPathComponent());
    };
  }
};

std::vector<FileURL> urls(const std::vector<std::string>& names) {
  std::vector<FileURL> out;
  for (const auto& name : names) out.push_back(inFolder(name));
  return out;
}

// One entry per file in batch order; an empty optional means the file can be renamed as proposed.
std::vector<std::optional<P>> problems(const RenamePreview& preview) {
  std::vector<std::optional<P>> out;
  for (const auto& item : preview.items) out.push_back(item.problem);
  return out;
}

}  // namespace

// Each row goes through the engine as a batch of one, so duplicates and freed names play no part.
// Where a name breaks several rules, the row fixes which one is reported.
TEST(RenamePreviewTest, ValidatesEachNameInRuleOrder) {
  struct Case {
    std::string current;
    std::string proposed;
    std::optional<P> problem;
  };
  // 251 letters and the four bytes of ".txt" make 255, the longest name accepted. One more "a" in
  // front gives the 256 bytes that are refused.
  const std::string max255 = std::string(251, 'a') + ".txt";
  // ".txt" is empty for "notes.txt" because nothing is left once that file's own extension is
  // taken off, while "README" needs a blank name to count as empty. White space is ignored for
  // this test and for the "." and ".." test, but not for the length.
  const Case cases[] = {
      {"notes.txt", ".txt", P::empty},
      {"notes.txt", "  .txt ", P::empty},
      {"README", "   ", P::empty},
      {"README", "", P::empty},
      {"a.txt", "x/y.txt", P::invalidName},
      {"a.txt", "x:y.txt", P::invalidName},
      {"a.txt", ".", P::invalidName},
      {"a.txt", " .. ", P::invalidName},
      {"a.txt", "a" + max255, P::invalidName},  // 256 bytes
      {"a.txt", max255, std::nullopt},          // 255 bytes
      {"a.txt", "x\ty.txt", P::invalidName},
      {"a.txt", "x\ny.txt", P::invalidName},
      {"a.txt", "x\x7fy.txt", std::nullopt},
      // The name that reaches the disk keeps its ends: a line break there, or
      // white space that pushes it past 255 bytes, is refused too.
      {"a.txt", "y.txt\n", P::invalidName},
      {"a.txt", " " + max255, P::invalidName},
      {"a.txt", "caf\xc3.txt", P::invalidName},  // not UTF-8
      {"a.txt", "a.txt", P::unchanged},
      {"caf\u00e9.txt", "cafe\u0301.txt", P::unchanged},  // canonically the same name
      {"a:b.txt", "a:b.txt", P::invalidName},              // validity comes first
      {"a.txt", "A.txt", std::nullopt},                     // case only
      {"a.txt", "taken.txt", P::existsOnDisk},
      {"a.txt", "free.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    // A new disk for each row, so that the number of questions checked below belongs to that row
    // alone.
    FakeDisk disk{{"taken.txt"}, {}};
    const auto preview = RenamePreviewEngine::validate({inFolder(c.current)}, {c.proposed}, disk.check());
    ASSERT_EQ(preview.items.size(), 1u);
    EXPECT_EQ(preview.items[0].problem, c.problem) << "'" << c.current << "' -> '" << c.proposed << "'";
    // The proposal is handed back untouched even when it is refused. In the next check "A.txt" is
    // the exception: it passes, but as the file's own name in another case it raises no question
    // to the disk.
    EXPECT_EQ(preview.items[0].proposedName, c.proposed);
    // The disk is asked only about names that pass every other test.
    EXPECT_EQ(disk.asked.size(), (!c.problem || c.problem == P::existsOnDisk) && c.proposed != "A.txt" ? 1u : 0u)
        << c.proposed;
  }
}

TEST(RenamePreviewTest, KeepsSpacesAroundNames) {
  // Without a callback the existence test is skipped and finds no problem.
  const auto preview = RenamePreviewEngine::validate({inFolder("a.txt")}, {"  b.txt "}, nullptr);
  EXPECT_EQ(preview.items[0].problem, std::nullopt);
  // Trimming serves the tests of the name only; the destination keeps both leading spaces and the
  // trailing one.
  EXPECT_EQ(preview.items[0].destination().path(), "/photos/  b.txt ");
  EXPECT_TRUE(preview.items[0].isChanged());
}

TEST(RenamePreviewTest, BatchProblemsAndCounts) {
  struct Case {
    std::string label;
    std::vector<std::string> current;
    std::vector<std::string> proposed;
    std::set<std::string> onDisk;  // besides the batch's own files
    // One entry for each file of the batch, in the same order.
    std::vector<std::optional<P>> problems;
    // In these rows this equals the number of files without a problem; an unchanged file is not
    // counted.
    std::size_t changed;
    // Counts the files with a problem other than unchanged, so both sides of a duplicate pair
    // count: 2, not 1.
    std::size_t blocking;
    // True just where something changes and nothing blocks: a batch of unchanged files has no
    // blocking problem and still cannot run.
    bool canExecute;
    // A name freed by another file of the batch costs no question, so a swap needs 0. In the
    // duplicate rows only the third file gets as far as the disk, hence 1.
    std::size_t diskQuestions;
  };
  // The last row shows two rules meeting: "a.txt" keeps its name and is reported as unchanged
  // rather than as a duplicate, yet its name still counts as taken, so "b.txt" becomes the
  // duplicate.
  const Case cases[] = {
      {"empty batch", {}, {}, {}, {}, 0, 0, false, 0},
      {"duplicates ignoring case", {"a.jpg", "b.jpg", "c.jpg"}, {"Photo.jpg", "photo.JPG", "c2.jpg"}, {},
       {P::duplicateInBatch, P::duplicateInBatch, std::nullopt}, 1, 2, false, 1},
      {"duplicates ignoring case and spelling", {"a.jpg", "b.jpg", "c.jpg"},
       {"\u00c9t\u00e9.jpg", "e\u0301te\u0301.JPG", "\u00c9T\u00c92.jpg"}, {},
       {P::duplicateInBatch, P::duplicateInBatch, std::nullopt}, 1, 2, false, 1},
      {"case of a name beyond ASCII", {"\u00e9t\u00e9.txt"}, {"E\u0301TE\u0301.txt"}, {}, {std::nullopt}, 1, 0, true, 0},
      {"swap asks nothing", {"a.txt", "b.txt"}, {"b.txt", "a.txt"}, {}, {std::nullopt, std::nullopt}, 2, 0, true, 0},
      {"three-cycle", {"a", "b", "c"}, {"b", "c", "a"}, {}, {std::nullopt, std::nullopt, std::nullopt}, 3, 0, true, 0},
      {"all unchanged", {"a.txt", "b.txt"}, {"a.txt", "b.txt"}, {}, {P::unchanged, P::unchanged}, 0, 0, false, 0},
      {"unchanged does not block", {"a.txt", "b.txt"}, {"a.txt", "c.txt"}, {}, {P::unchanged, std::nullopt}, 1, 0,
       true, 1},
      {"name of a file outside the batch", {"a.txt"}, {"other.txt"}, {"other.txt"}, {P::existsOnDisk}, 0, 1, false, 1},
      // Only an exact name is freed by the batch: moving "A.txt" away does not
      // free "a.txt", which the disk still holds.
      {"case trap", {"A.txt", "b.txt"}, {"c.txt", "a.txt"}, {"a.txt"}, {std::nullopt, P::existsOnDisk}, 1, 1, false,
       2},
      {"name of a kept file", {"a.txt", "b.txt"}, {"a.txt", "a.txt"}, {}, {P::unchanged, P::duplicateInBatch}, 0, 1,
       false, 0},
  };
  for (const auto& c : cases) {
    FakeDisk disk{c.onDisk, {}};
    // The batch's own files exist on the disk too. A swap therefore passes only if the engine
    // knows by itself that both names become free; asking the disk would report them as taken.
    for (const auto& name : c.current) disk.names.insert(name);
    const auto preview = RenamePreviewEngine::validate(urls(c.current), c.proposed, disk.check());
    EXPECT_EQ(problems(preview), c.problems) << c.label;
    EXPECT_EQ(preview.changedCount(), c.changed) << c.label;
    EXPECT_EQ(preview.blockingProblems(), c.blocking) << c.label;
    EXPECT_EQ(preview.canExecute(), c.canExecute) << c.label;
    EXPECT_EQ(disk.asked.size(), c.diskQuestions) << c.label;
  }
}

// A selection with an expanded folder holds files of two folders: the same
// name in different folders is no duplicate, and a name freed in one folder
// frees nothing in the other.
TEST(RenamePreviewTest, NamesMeetOnlyWithinTheirFolder) {
  // Full paths, unlike FakeDisk, because here the folder of a question is what matters.
  std::vector<std::string> asked;
  const RenameExistsCheck disk = [&asked](const FileURL& url) {
    asked.push_back(url.path());
    return url.path() == "/photos/trip/a.jpg";
  };
  const std::vector<FileURL> files{FileURL::path("/photos/a.jpg"), FileURL::path("/photos/trip/b.jpg"),
                                   FileURL::path("/photos/c.jpg")};
  // "x.jpg" and "X.jpg" would collide in one folder, but the second goes to "/photos/trip".
  // "b.jpg" is free in "/photos", since the file of that name lies in the subfolder.
  const auto preview = RenamePreviewEngine::validate(files, {"x.jpg", "X.jpg", "b.jpg"}, disk);
  EXPECT_EQ(problems(preview), (std::vector<std::optional<P>>{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_TRUE(preview.canExecute());

  // The comparison of questions below is exact, so those of the first batch have to go.
  asked.clear();
  // The first file gives up "a.jpg" in "/photos", but the second wants it in "/photos/trip", where
  // the disk still holds one.
  const auto taken = RenamePreviewEngine::validate(files, {"d.jpg", "a.jpg", "e.jpg"}, disk);
  EXPECT_EQ(problems(taken), (std::vector<std::optional<P>>{std::nullopt, P::existsOnDisk, std::nullopt}));
  EXPECT_EQ(asked, (std::vector<std::string>{"/photos/d.jpg", "/photos/trip/a.jpg", "/photos/e.jpg"}));

  // A name holding "/" is refused; it never stands for a name in a subfolder.
  const auto slashed = RenamePreviewEngine::validate(files, {"trip/b2.jpg", "b2.jpg", "c.jpg"}, nullptr);
  // Read as a path, "trip/b2.jpg" would land where the second file goes. That file shows no
  // problem, so the refused name is not counted as its duplicate.
  EXPECT_EQ(problems(slashed), (std::vector<std::optional<P>>{P::invalidName, std::nullopt, P::unchanged}));
}

TEST(RenamePreviewTest, NameThatIsNotUTF8LeavesThatFileAlone) {
  // The byte 0xFF occurs nowhere in valid UTF-8.
  const std::string broken = "scan\xff.pdf";
  const auto rules = RenameRuleList{std::make_shared<PrefixRule>("2024 ")};
  const auto preview = RenamePreviewEngine::preview(urls({broken, "b.pdf"}), rules, {}, nullptr);
  ASSERT_EQ(preview.items.size(), 2u);
  EXPECT_EQ(preview.items[0].problem, P::undecodableName);
  EXPECT_EQ(preview.items[0].proposedName, broken);
  EXPECT_EQ(preview.items[1].proposedName, "2024 b.pdf");
  // This problem, like unchanged, does not block: the file keeps its name and the rest of the
  // batch goes ahead.
  EXPECT_EQ(preview.blockingProblems(), 0u);
  EXPECT_TRUE(preview.canExecute());

  // Suggested names for such a file are refused the same way.
  const auto suggested = RenamePreviewEngine::validate(urls({broken}), {"scan.pdf"}, nullptr);
  // The proposal itself is fine; it is the current name that decides.
  EXPECT_EQ(suggested.items[0].problem, P::undecodableName);
}

TEST(RenamePreviewTest, AppliesRulesToBaseNamesAndPutsExtensionsBack) {
  // Only the last dot separates an extension: "archive.tar.gz" has the base name "archive.tar". A
  // leading dot (".profile") or a final one ("Draft.") starts none and stays in the base name.
  const auto files = urls({"archive.tar.gz", ".profile", "README", "IMG_7.JPG", "Draft."});
  RenameDateTable dates;
  dates[inFolder("README")] = {Date(std::chrono::seconds(1700000000)), std::nullopt};  // 2023-11-14 UTC

  EXPECT_EQ(problems(RenamePreviewEngine::preview(files, {}, dates, nullptr)),
            (std::vector<std::optional<P>>(5, P::unchanged)));

  // Each rule works on the result of the one before: "IMG_7" becomes "IMG_7_x", "IMG_7_x_04" and
  // "img_7_x_04". ".JPG" is put back afterwards, so it keeps its capitals.
  const RenameRuleList rules{
      std::make_shared<SuffixRule>("_x"),
      std::make_shared<SequenceRule>("", 1, 2),
      std::make_shared<CaseRule>(CaseStyle::lowercase),
  };
  const auto preview = RenamePreviewEngine::preview(files, rules, dates, nullptr);
  std::vector<std::string> names;
  for (const auto& item : preview.items) names.push_back(item.proposedName);
  EXPECT_EQ(names, (std::vector<std::string>{"archive.tar_x_01.gz", ".profile_x_02", "readme_x_03", "img_7_x_04.JPG",
                                             "draft._x_05"}));
  EXPECT_TRUE(preview.canExecute());

  // The rule's own "now" is the start of 1970, so the year 2023 can only come from the date table.
  const RenameRuleList modified{
      std::make_shared<DateRule>("yyyy", DatePosition::prefix, DateSource::modified, " ", Date(std::chrono::hours(0)))};
  const auto dated = RenamePreviewEngine::preview({inFolder("README")}, modified, dates, nullptr);
  EXPECT_EQ(dated.items[0].proposedName.substr(0, 4), "2023");

  // A date pattern with a colon makes names the validation refuses.
  const RenameRuleList colon{
      std::make_shared<DateRule>("HH:mm", DatePosition::suffix, DateSource::today, " ", Date(std::chrono::hours(0)))};
  EXPECT_EQ(RenamePreviewEngine::preview({inFolder("a.txt")}, colon, {}, nullptr).items[0].problem, P::invalidName);
}

// One preview run builds each date formatter once and shares it between its
// files; each rule still writes its own pattern and its own file's date.
TEST(RenamePreviewTest, DateRulesOfOneRunKeepTheirOwnPatterns) {
  // "c.txt" gets no entry in the table, so its modified date falls back to the rule's "now".
  const auto files = urls({"a.txt", "b.txt", "c.txt"});
  // The moments lie at noon UTC, which keeps the calendar day the same in zones from 12 hours
  // behind to just under 12 hours ahead; this test sets no zone of its own.
  const Date now = Date(std::chrono::seconds(1741348800));  // 2025-03-07 12:00 UTC
  RenameDateTable dates;
  dates[inFolder("a.txt")] = {Date(std::chrono::seconds(1686830400)), std::nullopt};  // 2023-06-15 12:00 UTC
  dates[inFolder("b.txt")] = {Date(std::chrono::seconds(1610712000)), std::nullopt};  // 2021-01-15 12:00 UTC
  // "a" grows to "2023-a", "2023-a-06" and "2023-a-06+2025-03-07". The first two rules share a
  // source and differ in pattern, so a formatter mixed up between them would show; the empty
  // pattern stands for year-month-day.
  const RenameRuleList rules{
      std::make_shared<DateRule>("yyyy", DatePosition::prefix, DateSource::modified, "-", now),
      std::make_shared<DateRule>("MM", DatePosition::suffix, DateSource::modified, "-", now),
      std::make_shared<DateRule>("", DatePosition::suffix, DateSource::today, "+", now),
  };
  std::vector<std::string> names;
  // Looping over the data member keeps the temporary preview alive until the loop ends.
  for (const auto& item : RenamePreviewEngine::preview(files, rules, dates, nullptr).items) {
    names.push_back(item.proposedName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"2023-a-06+2025-03-07.txt", "2021-b-01+2025-03-07.txt",
                                             "2025-c-03+2025-03-07.txt"}));
}

TEST(RenamePreviewTest, RuleThatCannotComputeANameBlocksTheBatch) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string label;
    std::shared_ptr<const RenameRule> rule;
  };
  // Forty letters split into ones and twos in 165,580,141 ways, and with no "b" to end on, the
  // matcher would try them until its time runs out. The counter needs max - 1, max and max + 1;
  // the last does not fit, and that fails the first two files as well.
  const Case cases[] = {
      {"regex out of time", std::make_shared<RegexRule>("(a|aa)+b", "x")},
      {"counter out of range", std::make_shared<SequenceRule>("n", max - 1, 0)},
  };
  const std::string slow = std::string(40, 'a');
  for (const auto& c : cases) {
    FakeDisk disk;
    const auto preview =
        RenamePreviewEngine::preview(urls({slow + "1.txt", slow + "2.txt", slow + "3.txt"}),
                                     {std::make_shared<SuffixRule>("-"), c.rule}, {}, disk.check());
    EXPECT_EQ(problems(preview), (std::vector<std::optional<P>>(3, P::ruleFailed))) << c.label;
    EXPECT_FALSE(preview.canExecute()) << c.label;
    // A file without a computed name has nothing to ask the disk about.
    EXPECT_TRUE(disk.asked.empty()) << c.label;
  }
}

// Names that are canonically the same as ASCII ones without being ASCII: a
// singleton decomposition such as the Kelvin sign (U+212A, "K") or the Greek
// question mark (U+037E, ";").
TEST(RenamePreviewTest, NamesEquivalentToASCIINames) {
  struct Case {
    std::string current;
    std::string proposed;
    std::optional<P> problem;
  };
  // The Kelvin sign alone after the dot equals the extension "K", so the name is empty; doubled,
  // it is no longer that extension and the name stands. A trailing space makes a real change out
  // of an otherwise equivalent name.
  const Case cases[] = {
      {"a.K", ".\u212a", P::empty},
      {"a.K", " .\u212a ", P::empty},
      {"a.K", ".\u212a\u212a", std::nullopt},
      {"K.txt", "\u212a.txt", P::unchanged},
      {"a;b.txt", "a\u037eb.txt", P::unchanged},
      {"a;b.txt", "a\u037eb.txt ", std::nullopt},
      {"\u212a.txt", "K.txt", P::unchanged},
      {"\u212a.txt", "k.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto preview = RenamePreviewEngine::validate({inFolder(c.current)}, {c.proposed}, nullptr);
    EXPECT_EQ(preview.items[0].problem, c.problem) << "'" << c.current << "' -> '" << c.proposed << "'";
  }
}

// A large batch over two folders: every name proposed by more than one file of
// its folder is a duplicate, however the names fall in the tables.
TEST(RenamePreviewTest, DuplicatesInALargeBatchOfTwoFolders) {
  std::vector<FileURL> files;
  std::vector<std::string> proposed;
  // The expected result, worked out independently of the engine: how many files of each folder
  // propose a name, ignoring case.
  std::map<std::pair<int, std::string>, int> uses;
  for (int i = 0; i < 3000; ++i) {
    const int folder = i % 2;
    files.push_back(FileURL::path((folder == 0 ? "/a/f" : "/b/f") + std::to_string(i)));
    // Every third file takes a name of its own; the others share in pairs,
    // and in threes across case.
    std::string name = i % 3 == 0 ? "own" + std::to_string(i) : "n" + std::to_string(i / 7);
    // Files 8 and 10 share folder 0 and the number 1, giving "n1" and "N1", which must still meet.
    // A name of its own such as "own15" turns into "Nwn15" and stays unique.
    if (i % 5 == 0) name[0] = 'N';
    std::string key = name;
    // Lowering the first letter is enough, as no other letter varies in case.
    key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    ++uses[{folder, key}];
    proposed.push_back(name);
  }
  // The disk reports nothing and no file is offered its current name, so a duplicate is the only
  // problem that can arise.
  const auto preview = RenamePreviewEngine::validate(files, proposed, [](const FileURL&) { return false; });
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string key = proposed[i];
    key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    // The counts are complete before this loop starts, so the first file of a group is expected to
    // be a duplicate just like the later ones.
    const bool duplicate = uses[{static_cast<int>(i % 2), key}] >= 2;
    EXPECT_EQ(preview.items[i].problem, duplicate ? std::optional<P>(P::duplicateInBatch) : std::nullopt) << i;
  }
}
