/*
 * Tables of names and expected results pin down how file names are judged and cleaned. Validation
 * reports a single problem, chosen by a fixed order of rules, while sanitizing rewrites text
 * without judging what is left. Both work against the same limit of 255 bytes, counted in UTF-8
 * and not in characters. The grapheme tests at the end cover the splitting that lets a cut fall
 * between whole characters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "palvex/support/FileNameValidator.hpp"
#include "palvex/support/Text.hpp"

using namespace palvex;
using Problem = FileNameProblem;

namespace {

// The count is of pieces, not bytes: 86 copies of a three-byte character make 258 bytes.
std::string repeated(const std::string& piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

}  // namespace

// Rows with two faults fix the precedence: 256 letters and a slash are 257 bytes, yet the
// separator is reported and not the length.
TEST(FileNameValidatorTest, ValidatesInRuleOrder) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::optional<Problem> problem;
  };
  // The s suffix keeps embedded NULs, since a plain literal would end at the first one. The
  // literal after \x7f is split because the hex escape would otherwise take in the b.
  const Case cases[] = {
      {"", Problem::empty()},
      {" ", Problem::onlyWhitespace()},
      {"\t\n", Problem::onlyWhitespace()},  // the white-space rule comes before control characters
      {"\u00a0\u2028\u3000", Problem::onlyWhitespace()},
      {"\u0085", Problem::onlyWhitespace()},
      {"a/b", Problem::containsPathSeparator()},
      {"/", Problem::containsPathSeparator()},
      {"a\tb", Problem::containsControlCharacter()},
      {"a\x7f" "b", Problem::containsControlCharacter()},
      {"a\0b"s, Problem::containsControlCharacter()},
      {"\0"s, Problem::containsControlCharacter()},
      {"name\n", Problem::containsControlCharacter()},
      {".", Problem::reservedName()},
      {"..", Problem::reservedName()},
      {repeated("a", 256), Problem::tooLong(256)},
      {repeated("\u20ac", 86), Problem::tooLong(258)},  // 86 three-byte characters
      {repeated("a", 256) + "/", Problem::containsPathSeparator()},
      {repeated("a", 300) + "\x01", Problem::containsControlCharacter()},
      // Acceptable.
      {"report.pdf", std::nullopt},
      {"a:b", std::nullopt},
      {"a\u0085b", std::nullopt},
      {"a\u0080b", std::nullopt},  // C1 controls are allowed
      {"...", std::nullopt},
      {" .", std::nullopt},
      {". ", std::nullopt},
      {"  leading and trailing  ", std::nullopt},
      {repeated("a", 255), std::nullopt},
      {repeated("a", 252) + "\u20ac", std::nullopt},  // exactly 255 bytes
      {"caf\xc3", std::nullopt},                       // broken UTF-8 is judged, never a crash
  };
  for (const auto& c : cases) {
    const auto problem = FileNameValidator::validate(c.name);
    EXPECT_EQ(problem, c.problem) << "name of " << c.name.size() << " bytes: " << c.name;
    EXPECT_EQ(FileNameValidator::isValid(c.name), !c.problem.has_value()) << c.name;
  }
}

// The byte count takes part in equality, so the tooLong rows above check the reported number as
// well as the kind of problem.
TEST(FileNameValidatorTest, ProblemsCompareByCaseAndByteCount) {
  EXPECT_EQ(Problem::tooLong(256), Problem::tooLong(256));
  EXPECT_NE(Problem::tooLong(256), Problem::tooLong(258));
  EXPECT_NE(Problem::empty(), Problem::onlyWhitespace());
  EXPECT_EQ(FileNameValidator::maxBytes, 255u);
}

// Control characters are dropped, not turned into spaces, and must be gone before the trim ends:
// trimming first would stop at \x01 and leave a space behind in the second row. The result can be
// empty or "..", both of which validate() rejects.
TEST(FileNameValidatorTest, Sanitizes) {
  using namespace std::string_literals;
  const std::string twoByte = "\u00e9";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {" a/b:c ", "a-b-c"},
      {"\x01 \t\x7f \n", ""},
      {"a\0b"s, "ab"},
      {"\u3000name\u2029", "name"},
      {" .. ", ".."},  // not validated
      {"x\ty", "xy"},
      {"report 2024/05/01: draft.txt", "report 2024-05-01- draft.txt"},
      // 254 letters, a two-byte character that no longer fits, then one more letter that does.
      {repeated("a", 254) + twoByte + "b", repeated("a", 254) + "b"},
      {repeated("a", 300), repeated("a", 255)},
      // No second trim after the cut.
      {repeated("a", 254) + " " + repeated("b", 10), repeated("a", 254) + " "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameValidator::sanitized(c.text), c.expected) << c.text;
  }
}

// Characters that do not fit are skipped whole and later ones still tried: 250 + 18 is too long,
// 250 + 3 gives 253, another 3 would give 256, and z ends it at 254 bytes.
TEST(FileNameValidatorTest, SanitizingNeverSplitsACharacter) {
  const std::string decomposed = "e\u0301";                                  // 3 bytes, one character
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes, one character
  const std::string text = repeated("a", 250) + family + decomposed + decomposed + "z";
  const std::string result = FileNameValidator::sanitized(text);
  EXPECT_EQ(result, repeated("a", 250) + decomposed + "z");
  // This alone would miss a cut between two code points of one character; the exact comparison
  // above catches that.
  EXPECT_TRUE(isValidUTF8(result));
  EXPECT_LE(result.size(), FileNameValidator::maxBytes);
}

TEST(TextTest, SplitsIntoGraphemes) {
  const std::string decomposed = "e\u0301";
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  EXPECT_EQ(graphemes("a" + decomposed + family + "b"),
            (std::vector<std::string_view>{"a", decomposed, family, "b"}));
  EXPECT_TRUE(graphemes("").empty());
  // Broken UTF-8: the pieces still join up to the whole text.
  const std::string broken = "a\xff\xc3z\xe2\x82";
  // Joining the pieces shows that no byte is lost, repeated or replaced, even for a stray 0xff or
  // a sequence that ends early.
  std::string joined;
  for (auto piece : graphemes(broken)) joined += piece;
  EXPECT_EQ(joined, broken);
}
