/*
 * Feeds suggested names to RenameSanitizer::sanitize and checks the base name it returns, together
 * with the flag that says the current name was kept instead. The current file name, passed second,
 * supplies both the extension that a suggestion may repeat and the name to fall back on when
 * nothing usable is left. A separate test covers a current name that is not UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "palvex/services/ai/RenameSanitizer.hpp"

namespace palvex {
namespace {

TEST(RenameSanitizerTest, SuggestionsBecomeSafeBaseNamesOrTheCurrentOne) {
  struct Row {
    const char* why;
    std::string suggestion;
    std::string original;
    RenameSanitizer::Result expected;
  };
  // With .jpeg the limit leaves 255 - 1 - 4 = 250 bytes for the base name, and with no extension
  // all 255, so 300 bytes must be cut in both rows.
  const std::string longBase(300, 'n');
  // Behind 248 letters one of these makes 250 bytes and two make 252. With .jpg there is room for
  // 255 - 1 - 3 = 251, so the second is dropped whole and not halved.
  const std::string e = "\u00E9";  // two bytes
  // The row with the NUL passes its length, 13, because a plain literal would end at the NUL; its
  // literal is in two pieces so that the digits of 2025 are not read as part of \x1F.
  const Row rows[] = {
      {"plain", "Beach sunset", "IMG_1.jpg", {"Beach sunset", false}},
      {"typographic quotes and the extension in capitals",
       "\u201CBeach sunset.JPG\u201D",
       "IMG_1.jpg",
       {"Beach sunset", false}},
      {"mixed quotes and spaces", "  '`\"Report\"`'  ", "a.pdf", {"Report", false}},
      {"a path keeps its last part", "trips/2024: Rome", "IMG_1.jpg", {"2024- Rome", false}},
      {"another extension stays", "photo.png", "IMG_1.jpg", {"photo.png", false}},
      {"only dots", "...", "IMG_1.jpg", {"IMG_1", true}},
      {"parent reference", "..", "IMG_1.jpg", {"IMG_1", true}},
      {"climbing out", "../x", "IMG_1.jpg", {"x", false}},
      {"deeper climb", "../../etc/passwd", "notes.txt", {"passwd", false}},
      {"root", "/", "IMG_1.jpg", {"IMG_1", true}},
      {"trailing slashes", "folder/name//", "a.txt", {"name", false}},
      {"NUL and control characters go",
       std::string("Bud\0get\t\x1F"
                   "2025",
                   13),
       "a.xlsx",
       {"Budget2025", false}},
      {"line breaks inside", "Two\nlines", "a.txt", {"Twolines", false}},
      {"empty", "", "IMG_1.jpg", {"IMG_1", true}},
      {"only quotes", "\"\"", "IMG_1.jpg", {"IMG_1", true}},
      {"hidden-file look", ".env", "a.txt", {"env", false}},
      {"no extension: nothing dropped", "Summary.txt", "README", {"Summary.txt", false}},
      {"dotfile original has no extension", "Shell setup", ".bashrc", {"Shell setup", false}},
      {"300 bytes: cut so name.ext fits in 255", longBase, "a.jpeg", {std::string(250, 'n'), false}},
      {"cut never splits a character", std::string(248, 'a') + e + e, "a.jpg", {std::string(248, 'a') + e, false}},
      {"no extension: 255 bytes", longBase, "README", {std::string(255, 'n'), false}},
      {"a right-to-left override goes", "Invoice\u202Egpj.exe", "a.pdf", {"Invoicegpj.exe", false}},
      {"every directional control goes", "\u200EA\u200F\u061CB\u202A\u202B\u202C\u202DC\u2066\u2067\u2068\u2069",
       "a.txt", {"ABC", false}},
      {"zero-width characters go", "\uFEFFRe\u200Bport\u200C\u200D\u2060", "a.txt", {"Report", false}},
      {"only invisible characters", "\u202E\u200B", "IMG_1.jpg", {"IMG_1", true}},
      {"a control character that splits an override", "Invoice\xe2\x01\x80\xaegpj.exe", "a.pdf",
       {"Invoicegpj.exe", false}},
      {"an override formed only once a control and then a zero-width space go",
       "Invoice\xe2\x80\xe2\x80\x01\x8b\xaegpj.exe", "a.pdf", {"Invoicegpj.exe", false}},
      {"an invisible character cannot hide the extension", "Beach.\u200Bjpg", "IMG_1.jpg", {"Beach", false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const RenameSanitizer::Result result = RenameSanitizer::sanitize(row.suggestion, row.original);
    EXPECT_EQ(result.baseName, row.expected.baseName);
    EXPECT_EQ(result.isFallback, row.expected.isFallback);
    // The extension is the original's, since the base name has to leave room for it; the dot costs
    // one more byte, but nothing when there is no extension.
    const std::string extension(RenameSanitizer::pathExtension(row.original));
    EXPECT_LE(result.baseName.size() + (extension.empty() ? 0 : extension.size() + 1), 255u);
  }
}

TEST(RenameSanitizerTest, AFallbackKeepsTheCurrentNamesOwnBytes) {
  // The byte E9 followed by a blank is no UTF-8 sequence. The fallback must hand it back
  // unchanged, with just .txt taken off.
  const std::string original = "caf\xE9 menu.txt";  // not UTF-8
  EXPECT_EQ(RenameSanitizer::sanitize("..", original), (RenameSanitizer::Result{"caf\xE9 menu", true}));
  EXPECT_EQ(RenameSanitizer::sanitize("Cafe menu", original), (RenameSanitizer::Result{"Cafe menu", false}));
}

}  // namespace
}  // namespace palvex
