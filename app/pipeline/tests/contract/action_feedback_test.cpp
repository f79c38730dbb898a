// How the notice of an outcome reads: main line, second line, symbol, error mark.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ActionOutcome.hpp"

namespace palvex {
namespace {

// Builds ActionFeedback values through success, partial and error, then checks what they report
// back: main line, detail line, symbol, error mark and equality. Under L10n::ScopedTestMode a text
// shows as its key with the inserted values in brackets, so the first test pins which texts are
// joined; the second runs without it and pins the English wording. The count fills a %lld in the
// key, or else follows as a separate part once it exceeds one.
TEST(ActionFeedbackTest, MainLineOfEachKindOfNotice) {
  L10n::ScopedTestMode testMode;
  struct Case {
    const char* name;
    ActionFeedback feedback;
    const char* mainLine;
  };
  const std::vector<Case> cases = {
      {"count in the text", ActionFeedback::success("feedback.converted %lld", 3), "feedback.converted %lld(3)"},
      {"count in the text, one item", ActionFeedback::success("feedback.converted %lld", 1),
       "feedback.converted %lld(1)"},
      {"no count in the text, one item", ActionFeedback::success("feedback.copied", 1), "feedback.copied"},
      {"no count in the text, no item", ActionFeedback::success("feedback.copied", 0), "feedback.copied"},
      {"no count in the text, two items", ActionFeedback::success("feedback.copied", 2),
       "feedback.copied · feedback.count %lld(2)"},
      {"partial", ActionFeedback::partial("feedback.converted", 2, 1),
       "feedback.converted · feedback.partial %lld %lld(2, 1)"},
      {"partial, count in the text", ActionFeedback::partial("feedback.pdfMerged %lld", 2, 1),
       "feedback.pdfMerged %lld(2) · feedback.partial %lld %lld(2, 1)"},
      {"error", ActionFeedback::error("Nothing worked."), "Nothing worked."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.feedback.mainLine(), c.mainLine);
  }
}

// Partial lines give the two counts as they were passed, not a total: 4 and 2 read "4 succeeded, 2
// failed". A key with its own %lld takes the first number, so 4 shows twice in the frames line.
TEST(ActionFeedbackTest, EnglishCountAndPartialLines) {
  EXPECT_EQ(ActionFeedback::success("Copied", 3).mainLine(), "Copied · 3 items");
  EXPECT_EQ(ActionFeedback::partial("Converted", 4, 2).mainLine(), "Converted · 4 succeeded, 2 failed");
  EXPECT_EQ(ActionFeedback::partial("feedback.framesSaved %lld", 4, 1).mainLine(), "4 frames saved · 4 succeeded, 1 failed");
}

// A partial result counts as an error although some items succeeded; only its triangle sets it
// apart from a full failure.
TEST(ActionFeedbackTest, SecondLineSymbolAndErrorMark) {
  struct Case {
    const char* name;
    ActionFeedback feedback;
    std::optional<std::string> detail;
    const char* symbol;
    bool isError;
  };
  const std::vector<Case> cases = {
      {"success", ActionFeedback::success("k", 1, "12 MB saved"), "12 MB saved", "checkmark.circle", false},
      {"success without detail", ActionFeedback::success("k", 1), std::nullopt, "checkmark.circle", false},
      {"partial", ActionFeedback::partial("k", 1, 1, "see log"), "see log", "exclamationmark.triangle", true},
      {"error", ActionFeedback::error("m"), std::nullopt, "xmark.circle", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.feedback.detailLine(), c.detail);
    EXPECT_EQ(c.feedback.symbol(), c.symbol);
    EXPECT_EQ(c.feedback.isError(), c.isError);
  }
}

// Uses a key that has an English text and leaves test mode off, since in test mode a looked-up key
// without values would read the same as the raw one.
TEST(ActionFeedbackTest, DetailIsShownAsWrittenNotLookedUp) {
  EXPECT_EQ(ActionFeedback::success("k", 1, "error.noInput").detailLine(), "error.noInput");
}

TEST(ActionFeedbackTest, ValueEquality) {
  EXPECT_EQ(ActionFeedback::success("k", 2, "d"), ActionFeedback::success("k", 2, "d"));
  EXPECT_NE(ActionFeedback::success("k", 2), ActionFeedback::success("k", 3));
  // Swapped counts must differ, so equality cannot rest on their sum.
  EXPECT_NE(ActionFeedback::partial("k", 1, 2), ActionFeedback::partial("k", 2, 1));
  EXPECT_NE(ActionFeedback::error("k"), ActionFeedback::success("k", 0));
}

}  // namespace
}  // namespace palvex
