// The batch-rename model with a fake disk: modes and their previews, what
// blocks the rename, a file deleted meanwhile, and smart suggestions from a
// worker thread.

#include <gtest/gtest.h>

#include <set>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/ai/SmartRenameError.hpp"
#include "palvex/testing/ManualMainQueue.hpp"
#include "palvex/windows/batchrename/BatchRenameModel.hpp"

namespace palvex {
namespace {

using Kind = BatchRenameModel::SmartState::Kind;

// A folder of names that exist; the model asks only this.
struct FakeDisk {
  std::set<std::string> paths;
  // The returned check points at this disk, so the disk must outlive the model. Changes to the
  // paths are seen at the model's next recomputation.
  RenameExistsCheck check() {
    return [this](const FileURL& url) { return paths.count(url.path()) > 0; };
  }
};

// Registers each name on the disk as well as returning its location, so the sources start out
// present. A test makes one missing by erasing its path afterwards.
std::vector<FileURL> files(FakeDisk& disk, std::vector<std::string> names) {
  std::vector<FileURL> urls;
  for (const std::string& name : names) {
    disk.paths.insert("/d/" + name);
    urls.push_back(FileURL::path("/d/" + name));
  }
  return urls;
}

std::vector<std::string> proposed(const BatchRenameModel& model) {
  std::vector<std::string> names;
  for (const RenamePreviewItem& item : model.preview().items) names.push_back(item.proposedName);
  return names;
}

// Without a suggestion function and a poster, the model treats smart rename as unavailable. Dates
// are left empty so that nothing is read from the real disk.
BatchRenameModel::Dependencies fakes(FakeDisk& disk, SmartRenameFunction suggest = {},
                                     std::function<void(std::function<void()>)> post = {}) {
  BatchRenameModel::Dependencies dependencies;
  dependencies.exists = disk.check();
  dependencies.dates = [](const FileURL&) { return RenameFileDates{}; };
  dependencies.suggest = std::move(suggest);
  dependencies.postToMain = std::move(post);
  // 2024-03-05 12:00 UTC: far from midnight in every time zone but the extremes.
  dependencies.now = [] { return Date(std::chrono::seconds(1709640000)); };
  return dependencies;
}

TEST(BatchRenameModel, SequenceStartAcceptsOnlyASignedDecimal) {
  // The last three rows surround the limits: the largest value is accepted, one more falls back to
  // 1, and the most negative is accepted although its digits alone would not fit. In "+-5" the
  // plus is taken as the sign and the minus left over is not a digit.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"007", 7}, {"-3", -3}, {"+5", 5}, {" 5", 1}, {"5a", 1}, {"", 1}, {"abc", 1}, {"+", 1}, {"+-5", 1},
      {"0x10", 1}, {"9223372036854775807", 9223372036854775807}, {"9223372036854775808", 1},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& [text, expected] : cases) {
    // Names the row in the output when an expectation fails inside the loop.
    SCOPED_TRACE(text);
    EXPECT_EQ(BatchRenameModel::sequenceStart(text), expected);
  }
}

TEST(BatchRenameModel, EachModeProposesItsNames) {
  struct Case {
    const char* name;
    RenameMode mode;
    // Edits a copy of the model's fields, so a row states only what differs from the defaults.
    std::function<void(RenameFields&)> type;
    std::vector<std::string> expected;
    bool canExecute;
  };
  // In the regex row, "IMG 1" matches as the groups "IMG" and "1", and "$2-$1" turns it into
  // "1-IMG"; "notes" has no space and digit, so it stays. The extension is not part of what the
  // rule rewrites.
  const Case cases[] = {
      {"replace, empty fields: nothing changes", RenameMode::replace, [](auto&) {},
       {"IMG 1.JPG", "img 2.jpg", "notes"}, false},
      {"replace is case-sensitive", RenameMode::replace, [](auto& f) { f.find = "img"; f.replacement = "pic"; },
       {"IMG 1.JPG", "pic 2.jpg", "notes"}, true},
      {"prefix", RenameMode::prefix, [](auto& f) { f.prefix = "a-"; }, {"a-IMG 1.JPG", "a-img 2.jpg", "a-notes"}, true},
      {"suffix goes before the extension", RenameMode::suffix, [](auto& f) { f.suffix = "_x"; },
       {"IMG 1_x.JPG", "img 2_x.jpg", "notes_x"}, true},
      {"sequence with defaults keeps own names", RenameMode::sequence, [](auto&) {},
       {"IMG 1_01.JPG", "img 2_02.jpg", "notes_03"}, true},
      {"sequence with a base and start 007", RenameMode::sequence,
       [](auto& f) { f.sequenceBase = "trip"; f.sequenceStart = "007"; }, {"trip_07.JPG", "trip_08.jpg", "trip_09"},
       true},
      {"regex with an empty pattern changes nothing", RenameMode::regex, [](auto&) {},
       {"IMG 1.JPG", "img 2.jpg", "notes"}, false},
      {"regex with groups", RenameMode::regex, [](auto& f) { f.pattern = "(\\w+) (\\d)"; f.regexTemplate = "$2-$1"; },
       {"1-IMG.JPG", "2-img.jpg", "notes"}, true},
      {"an invalid regex blocks", RenameMode::regex, [](auto& f) { f.pattern = "("; },
       {"IMG 1.JPG", "img 2.jpg", "notes"}, false},
      {"smart before suggestions: unchanged", RenameMode::smart, [](auto&) {}, {"IMG 1.JPG", "img 2.jpg", "notes"},
       false},
      {"another extension is another name", RenameMode::replace, [](auto& f) { f.find = "notes"; f.replacement = "img 2"; },
       {"IMG 1.JPG", "img 2.jpg", "img 2"}, true},
      {"a name taken on disk blocks", RenameMode::replace, [](auto& f) { f.find = "notes"; f.replacement = "taken"; },
       {"IMG 1.JPG", "img 2.jpg", "taken"}, false},
      {"a slash is refused", RenameMode::prefix, [](auto& f) { f.prefix = "a/"; },
       {"a/IMG 1.JPG", "a/img 2.jpg", "a/notes"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisk disk;
    // On the disk but not in the batch, so it collides only with the row that proposes this name.
    disk.paths.insert("/d/taken");
    BatchRenameModel model(files(disk, {"IMG 1.JPG", "img 2.jpg", "notes"}), c.mode, fakes(disk));
    RenameFields fields = model.fields();
    c.type(fields);
    // Rows that type nothing pass equal fields, which the model ignores, so they check the preview
    // made by the constructor.
    model.setFields(fields);
    EXPECT_EQ(proposed(model), c.expected);
    // The row is recognised by its name, so renaming that row means changing this text as well.
    EXPECT_EQ(model.regexIsInvalid(), std::string(c.name) == "an invalid regex blocks");
    // "img 2" and "img 2.jpg" differ in the extension, so only the taken name blocks there.
    EXPECT_EQ(model.canExecute(), c.canExecute);
    if (c.canExecute) {
      // Compared only where the rename may run; then each counted item must have exactly one step.
      EXPECT_EQ(model.transaction().steps().size(), model.changedCount());
    }
  }
}

TEST(BatchRenameModel, DateModePutsTheDateOfNowFirst) {
  FakeDisk disk;
  BatchRenameModel model(files(disk, {"a.txt"}), RenameMode::date, fakes(disk));
  ASSERT_EQ(proposed(model).size(), 1u);
  // The neighbouring days are accepted so that the result does not depend on the machine's time
  // zone: at UTC+14 the fixed moment is already 02:00 on 6 March.
  EXPECT_TRUE(proposed(model)[0] == "2024-03-05_a.txt" || proposed(model)[0] == "2024-03-04_a.txt" ||
              proposed(model)[0] == "2024-03-06_a.txt")
      << proposed(model)[0];
}

TEST(BatchRenameModel, TheLastEditSeesAFileDeletedMeanwhile) {
  FakeDisk disk;
  BatchRenameModel model(files(disk, {"a.txt", "b.txt", "c.txt"}), RenameMode::prefix, fakes(disk));
  int changes = 0;
  // Set after construction, so the first preview is not counted.
  model.setOnChange([&] { ++changes; });
  RenameFields fields = model.fields();
  fields.prefix = "x";
  model.setFields(fields);
  EXPECT_TRUE(model.canExecute());
  EXPECT_EQ(model.changedCount(), 3u);

  disk.paths.erase("/d/b.txt");
  // Nothing is asked of the disk between edits.
  EXPECT_FALSE(model.isSourceMissing(1));
  model.setFields(fields);  // the same texts: no edit
  EXPECT_EQ(changes, 1);
  // A real edit, so the disk is asked again and the deletion shows.
  fields.prefix = "xy";
  model.setFields(fields);
  EXPECT_TRUE(model.isSourceMissing(1));
  EXPECT_FALSE(model.isSourceMissing(0));
  // b.txt drops out of the count, and because it was due to be renamed it also blocks the other
  // two.
  EXPECT_EQ(model.changedCount(), 2u);
  EXPECT_FALSE(model.canExecute());

  disk.paths.insert("/d/b.txt");
  model.refresh();
  EXPECT_TRUE(model.canExecute());
  // One for "x", one for "xy" and one for refresh(). The repeated call with equal fields added
  // none.
  EXPECT_EQ(changes, 3);
}

TEST(BatchRenameModel, SmartNamesAreEditedOneByOne) {
  FakeDisk disk;
  testing::ManualMainQueue main;
  BatchRenameModel model(files(disk, {"a.JPG", "b", "c.txt"}), RenameMode::smart,
                         fakes(disk, [](const auto&, const auto&, std::stop_token) {
                           return std::vector<std::string>{"sea", "sky", "c"};
                         }, main.poster()));
  // Indexes just outside the valid range of 0 to 2, one on each side.
  model.setSmartName("x", -1);
  model.setSmartName("x", 3);
  EXPECT_EQ(model.smartNames(), (std::vector<std::string>{"a.JPG", "b", "c.txt"}));
  model.generateSuggestions();
  // The worker only posts its results, so the state advances when the queued work is run here.
  ASSERT_TRUE(main.runUntil([&] { return model.smartState().kind == Kind::done; }));
  EXPECT_EQ(model.smartNames(), (std::vector<std::string>{"sea.JPG", "sky", "c.txt"}));
  // "c" gets its extension back and equals the old name c.txt, so only the first two files count
  // as changed.
  EXPECT_EQ(model.changedCount(), 2u);
  EXPECT_TRUE(model.canExecute());

  // The two names differ only in letter case and are still reported as duplicates of each other.
  model.setSmartName("B.txt", 0);
  model.setSmartName("b.TXT", 2);
  EXPECT_FALSE(model.canExecute());
  EXPECT_EQ(model.preview().items[0].problem, RenameProblem::duplicateInBatch);
  // With the first and last names restored, only "sky" is still a change. Editing leaves the state
  // at done, so the rename may run again.
  model.setSmartName("a.JPG", 0);
  model.setSmartName("c.txt", 2);
  EXPECT_EQ(model.changedCount(), 1u);
  EXPECT_TRUE(model.canExecute());
}

TEST(BatchRenameModel, SmartFailuresSayWhyAndWhenSettingsHelp) {
  // Texts come back as their keys, with arguments in parentheses, so the expected messages do not
  // depend on a translation.
  L10n::ScopedTestMode keys;
  struct Case {
    const char* name;
    // When false, the suggestion function stays empty and the request fails at once, without a
    // worker.
    bool installed;
    std::function<std::vector<std::string>()> answer;
    std::string message;
    bool settings;
  };
  const Case cases[] = {
      {"no function", false, {}, "rename.smart.unavailable", true},
      {"one name short", true, [] { return std::vector<std::string>{"x"}; }, "rename.smart.error.countMismatch", false},
      {"not configured", true, []() -> std::vector<std::string> { throw SmartRenameError::notConfigured(); },
       "rename.smart.unavailable", true},
      {"unauthorized", true, []() -> std::vector<std::string> { throw SmartRenameError::unauthorized(); },
       "rename.smart.error.unauthorized", true},
      {"service text", true, []() -> std::vector<std::string> { throw SmartRenameError::serviceFailed("<b>no</b>"); },
       "rename.smart.error.failed %@(<b>no</b>)", false},
      {"another error", true, []() -> std::vector<std::string> { throw std::runtime_error("disk on fire"); },
       "disk on fire", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisk disk;
    testing::ManualMainQueue main;
    SmartRenameFunction suggest;
    if (c.installed) suggest = [answer = c.answer](const auto&, const auto&, std::stop_token) { return answer(); };
    BatchRenameModel model(files(disk, {"a.png", "b.png"}), RenameMode::smart, fakes(disk, suggest, main.poster()));
    model.generateSuggestions();
    ASSERT_TRUE(main.runUntil([&] { return model.smartState().kind == Kind::failed; }));
    EXPECT_EQ(model.smartState().message, c.message);
    EXPECT_EQ(model.failureNeedsSettings(), c.settings);
    // A failure leaves the names as they were, even when the service did return some, as in the
    // row with one name for two files.
    EXPECT_EQ(model.smartNames(), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_FALSE(model.canExecute());
  }
}

TEST(BatchRenameModel, AnAnswerAfterTheModelWentIsDropped) {
  FakeDisk disk;
  testing::ManualMainQueue main;
  // Written by the worker and read by the test's thread, hence atomic.
  std::atomic<bool> stopped = false;
  {
    // Lives only in the inner block. Its destructor requests the stop that ends the worker's loop,
    // so the names are returned after the model has gone.
    BatchRenameModel model(files(disk, {"a.png"}), RenameMode::smart,
                           fakes(disk, [&](const auto&, const auto&, std::stop_token stop) {
                             while (!stop.stop_requested()) std::this_thread::yield();
                             stopped = true;
                             return std::vector<std::string>{"late"};
                           }, main.poster()));
    model.generateSuggestions();
    // Ensures that the worker is running before the model is destroyed. The queued work is not run
    // yet, so it too comes up after the model's end.
    ASSERT_TRUE(main.awaitQueued(1));  // the worker said it is generating
  }
  ASSERT_TRUE(main.runUntil([&] { return stopped.load() && main.size() == 0; }));
  // Runs what the worker may have posted since; the expired pointer makes it do nothing.
  main.runPending();
}

}  // namespace
}  // namespace palvex
