// The notice and failures of a request some of whose inputs were refused
// before its executor ran.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/InputScreening.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

// Each case starts from the same result, two successes and one failure, and lets one refused pipe
// join it, so the totals come to 2 succeeded and 2 failed. The table varies just the notice and
// the action's name key, and shows which of the two a partial notice is built from.
TEST(InputScreeningTest, RefusedInputsMakeTheNoticeReportAPartialResult) {
  const FileURL a = FileURL::path("/in/a.mp4");
  const FileURL b = FileURL::path("/in/b.mp4");
  const FileURL damaged = FileURL::path("/in/c.mp4");
  const ActionFailure pipe{FileURL::path("/in/pipe.mp4"), "“pipe.mp4” is not a regular file: it is a named pipe."};
  struct Case {
    const char* name;
    std::optional<ActionFeedback> feedback;
    // Matters when there is no notice: a key such as action.file.hash becomes the title of a
    // partial notice, and an empty one leaves an error with the refusal's reason.
    std::string actionNameKey;
    std::optional<ActionFeedback> expected;
  };
  const std::vector<Case> cases = {
      {"a success becomes partial with the result's counts",
       ActionFeedback::success("feedback.videoCompressed", 2, "10% smaller"), "action.video.batchCompress",
       ActionFeedback::partial("feedback.videoCompressed", 2, 2, "10% smaller")},
      {"a success without a second line shows the refusal there",
       ActionFeedback::success("feedback.videoCompressed", 2), "action.video.batchCompress",
       ActionFeedback::partial("feedback.videoCompressed", 2, 2, pipe.reason)},
      {"a partial notice counts the refused input as failed",
       ActionFeedback::partial("feedback.videoCompressed", 2, 1, "note"), "action.video.batchCompress",
       ActionFeedback::partial("feedback.videoCompressed", 2, 2, "note")},
      {"an error stays as the executor said it", ActionFeedback::error("It failed."), "action.video.batchCompress",
       ActionFeedback::error("It failed.")},
      {"no notice: a partial one under the action's name", std::nullopt, "action.file.hash",
       ActionFeedback::partial("action.file.hash", 2, 2, pipe.reason)},
      {"no notice and no name: the refusal", std::nullopt, "", ActionFeedback::error(pipe.reason)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionOutcome outcome;
    outcome.result.succeeded = {a, b};
    // This failure was there before the refusal. It explains the partial case, whose notice says 1
    // failed going in and 2 coming out.
    outcome.result.failures = {ActionFailure{damaged, "broken"}};
    outcome.feedback = c.feedback;
    addRefusals(outcome, {pipe}, c.actionNameKey);
    EXPECT_EQ(outcome.feedback, c.expected);
    // The refusal goes after the executor's own failures, so the order of the list is part of what
    // is checked.
    EXPECT_EQ(outcome.result.failures, (std::vector<ActionFailure>{{damaged, "broken"}, pipe}));
    EXPECT_EQ(outcome.result.succeeded, (std::vector<FileURL>{a, b}));
  }

  // Nothing refused: the outcome is untouched.
  ActionOutcome untouched;
  untouched.result.succeeded = {a};
  untouched.feedback = ActionFeedback::success("feedback.videoCompressed", 1);
  // A full copy, so that the comparison covers the result and the notice at once.
  const ActionOutcome before = untouched;
  addRefusals(untouched, {}, "action.video.compress");
  EXPECT_EQ(untouched, before);
}

// A notice whose text counts something else than the succeeded inputs (the
// PDFs left as they were) keeps that count when a refusal joins it.
TEST(InputScreeningTest, ACountOfCompactPDFsStaysBesideARefusedPipe) {
  const FileURL damaged = FileURL::path("/in/damaged.pdf");
  const ActionFailure pipe{FileURL::path("/in/pipe.pdf"), "“pipe.pdf” is not a regular file: it is a named pipe."};
  struct Case {
    const char* name;
    std::vector<ActionFailure> failures;
    ActionFeedback feedback;
    ActionFeedback expected;
    // The notice spelled out: the PDF count in the text stays 1, while the numbers after the dot
    // come from the result, for instance 0 succeeded and 2 failed once the pipe joins a damaged
    // PDF.
    std::string mainLine;
  };
  const std::vector<Case> cases = {
      {"one compact PDF", {}, ActionFeedback::success("pdf.alreadyCompact %lld", 1),
       ActionFeedback::partialCounting("pdf.alreadyCompact %lld", 1, 0, 1, pipe.reason),
       "Already compact: 1 PDF could not be made smaller. · 0 succeeded, 1 failed"},
      {"one compact PDF and a damaged one", {{damaged, "broken"}},
       ActionFeedback::partialCounting("pdf.alreadyCompact %lld", 1, 0, 1, "broken"),
       ActionFeedback::partialCounting("pdf.alreadyCompact %lld", 1, 0, 2, "broken"),
       "Already compact: 1 PDF could not be made smaller. · 0 succeeded, 2 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionOutcome outcome;
    // The compact PDF is a warning and not a success, so the 1 in the notice can't be recovered
    // from the list of succeeded inputs, which stays empty.
    outcome.result.warnings = {"compact.pdf"};
    outcome.result.failures = c.failures;
    outcome.feedback = c.feedback;
    addRefusals(outcome, {pipe}, "action.pdf.compress");
    EXPECT_EQ(outcome.feedback, c.expected);
    // Stops here without a notice, as the next check dereferences it.
    ASSERT_TRUE(outcome.feedback);
    EXPECT_EQ(outcome.feedback->mainLine(), c.mainLine);
    EXPECT_TRUE(outcome.result.succeeded.empty());
  }
}

TEST(InputScreeningTest, ARefusalNamesTheFileInTheUsersWords) {
  const testing::TempDir dir;
  const auto pipe = dir / "Holiday.mp4";
  // The wording depends on the kind of item found on disk, so the test needs a real named pipe;
  // the .mp4 ending plays no part.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(refusalOf(FileURL::path(pipe.string()), AcceptedInputs::regularFiles),
            "“Holiday.mp4” is not a regular file: it is a named pipe.");
  EXPECT_EQ(refusalOf(FileURL::path(dir.path().string(), true), AcceptedInputs::regularFiles),
            "“" + dir.path().filename().string() + "” is not a regular file: it is a folder.");
}

}  // namespace
}  // namespace palvex
