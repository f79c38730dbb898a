/*
 * Checks how PDFService::parseRanges turns typed text into page ranges: one table lists texts it
 * accepts, the other texts it refuses with the piece the error carries. The page count in a row
 * closes an open end, so "8-" of 10 pages gives 8 to 10, and limits the numbers. The last test
 * compares the full English sentence, so it runs without the L10n test mode that the refusal table
 * switches on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/PDFService.hpp"

namespace palvex {
namespace {

using Ranges = std::vector<PDFPageRange>;

TEST(PDFPageRanges, readsEveryFormInInputOrder) {
  struct Case {
    std::string text;
    std::int64_t pageCount;
    Ranges expected;
  };
  // The literals holding a 3 after an escape are split because a hex escape swallows the hex
  // digits that follow it.
  const std::vector<Case> cases{
      {"1-3, 5, 8-", 10, {{1, 3}, {5, 5}, {8, 10}}},
      {"-", 10, {{1, 10}}},
      {"-3", 10, {{1, 3}}},
      {"+2", 10, {{2, 2}}},
      {"2\xEF\xBC\x8C"
       "3",
       10,
       {{2, 2}, {3, 3}}},  // full-width comma
      {"2;3", 10, {{2, 2}, {3, 3}}},
      {" 4 - 6 ", 10, {{4, 6}}},
      {"\t7\xE3\x80\x80", 10, {{7, 7}}},  // tab and ideographic space
      {"2, 2, 1-3", 10, {{2, 2}, {2, 2}, {1, 3}}},
      {"1,, ,2", 3, {{1, 1}, {2, 2}}},
      {"10-10", 10, {{10, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PDFService::parseRanges(c.text, c.pageCount), c.expected);
  }
}

TEST(PDFPageRanges, refusesTheFirstBadPieceOrTheWholeText) {
  L10n::ScopedTestMode keys;
  struct Case {
    std::string text;
    std::int64_t pageCount;
    std::string offending;
  };
  // " 9 -12 " is reported trimmed, but a text with nothing except blanks and commas is reported
  // whole, as typed.
  const std::vector<Case> cases{
      {"3-1", 10, "3-1"},
      {"0", 10, "0"},
      {"11", 10, "11"},
      {"1-3-5", 10, "1-3-5"},
      {"a", 10, "a"},
      {"1\xE2\x80\x93"
       "3",
       10,
       "1\xE2\x80\x93"
       "3"},  // en dash
      {"1-2, x", 10, "x"},
      {" 9 -12 ", 10, "9 -12"},
      {"99999999999999999999", 10, "99999999999999999999"},
      {"++1", 10, "++1"},
      {", ,", 10, ", ,"},
      {"", 10, ""},
      {"   ", 10, "   "},
      {"1", 0, "1"},
      {"-", 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      PDFService::parseRanges(c.text, c.pageCount);
      ADD_FAILURE() << "accepted";
    } catch (const PDFServiceError& error) {
      EXPECT_EQ(error, PDFServiceError::invalidRange(c.offending));
    }
  }
}

TEST(PDFPageRanges, describesTheBadPieceInQuotationMarks) {
  try {
    PDFService::parseRanges("3-1", 10);
    FAIL() << "accepted";
  } catch (const PDFServiceError& error) {
    EXPECT_STREQ(error.what(),
                 "\u201c"
                 "3-1\u201d is not a valid page range. Use forms like 1-3, 5, 8-.");
  }
}

}  // namespace
}  // namespace palvex
