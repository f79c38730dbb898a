/*
 * Checks how @param comment lines in a script become typed parameters, and how a value supplied
 * for one is turned into its final text. parse() goes through a whole script and collects
 * parameters and numbered problems, while parseDeclaration() handles just the part after the
 * marker and gives nothing when it refuses it. The default in a parsed parameter is already in
 * normal form; normalized() does the same kind of work for supplied values, and format() settles
 * how numbers are written.
 */
#include "palvex/core/catalogue/CustomActionParameters.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace palvex {
namespace {

using P = CustomActionParameter;
using CustomActionParameters::parse;
using CustomActionParameters::parseDeclaration;
using CustomActionParameters::Problem;

P::Kind choice(std::vector<P::Option> options) { return P::Choice{std::move(options)}; }
P::Kind number(double lower, double upper) { return P::Number{P::Range{lower, upper}}; }

// An empty expectation means the declaration is refused. A default that does not fit is repaired
// instead: 250 in 1...100 becomes 100, c with the options a and b becomes a, and a range without a
// default starts at its lower bound.
TEST(ParameterDeclaration, Examples) {
  struct Case {
    const char* text;
    std::optional<P> expected;
  };
  // A tab is refused before or after the title but accepted after the type word. A choice piece
  // splits at its first colon and a blank side borrows the other, so a: and :b become a and b, and
  // x::y gets the title :y. A piece blank on both sides refuses the whole declaration, and so does
  // a repeated value.
  const Case cases[] = {
      {R"(quality "Quality" number 1...100 = 250)", P{"quality", "Quality", number(1, 100), "100"}},
      {R"(quality "Quality" number 1...100)", P{"quality", "Quality", number(1, 100), "1"}},
      {R"(count "" number = 2.50)", P{"count", "count", P::Number{}, "2.5"}},
      {R"(mode "Mode" Choice fast : Fast pace | slow = slow)",
       P{"mode", "Mode", choice({{"fast", "Fast pace"}, {"slow", "slow"}}), "slow"}},
      {R"(mode "Mode" choice a | b | a)", std::nullopt},
      {R"(mode "Mode" choice a | b = c)", P{"mode", "Mode", choice({{"a", "a"}, {"b", "b"}}), "a"}},
      {R"(loud "Loud" toggle = YES)", P{"loud", "Loud", P::Toggle{}, "true"}},
      {R"(loud "Loud" toggle on)", std::nullopt},
      {R"(name "Your name" text = a=b)", P{"name", "Your name", P::Text{}, "a=b"}},
      {R"(9lives "Lives" text)", std::nullopt},
      {R"(range "Range" number 10...1)", std::nullopt},
      // titles: kept as written, blank ones become the key
      {R"(t " spaced	title " text)", P{"t", " spaced\ttitle ", P::Text{}, ""}},
      {R"(t "  " text =)", P{"t", "t", P::Text{}, ""}},
      {R"(t "open text)", std::nullopt},
      {R"(t "T")", std::nullopt},
      {R"(t "T" slider)", std::nullopt},
      {"t\t\"T\" text", std::nullopt},
      {"t \"T\"\ttext", std::nullopt},
      {"t \"T\" text\t=\tdefault\t", P{"t", "T", P::Text{}, "default"}},
      {"t \"T\" number\t1...5\t", P{"t", "T", number(1, 5), "1"}},
      {R"(_a1 "T" TEXT)", P{"_a1", "T", P::Text{}, ""}},
      {R"(a-b "T" text)", std::nullopt},
      // choice pieces
      {R"(c "C" choice | | |)", std::nullopt},
      {R"(c "C" choice a: | :b | x::y)", P{"c", "C", choice({{"a", "a"}, {"b", "b"}, {"x", ":y"}}), "a"}},
      {R"(c "C" choice a | : | b)", std::nullopt},
      // number specs
      {R"(n "N" number 1...2...3)", std::nullopt},
      {R"(n "N" number 1..2)", std::nullopt},
      {R"(n "N" number 5 ... 5 = 9)", P{"n", "N", number(5, 5), "5"}},
      {R"(n "N" number -1e3...0x10 = -inf)", P{"n", "N", number(-1000, 16), "-1000"}},
      {R"(n "N" number one...2)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDeclaration(c.text), c.expected);
  }
}

TEST(ParameterDeclaration, ScriptLinesAndProblems) {
  // Several # signs in a row may open the line, and the space before @param may be missing, but a
  // second # after a space makes it an ordinary comment. The last line has no newline and is still
  // read.
  const std::string script =
      "#!/bin/bash\n"                                      // 1: interpreter line
      "# @param quality \"Quality\" number 1...100 = 80\n"  // 2
      "echo hello\n"                                       // 3
      "  ### \t @param Quality \"Q\" text\n"              // 4: same variable as line 2: repeated
      "#@param\n"                                          // 5: no key
      "# # @param skipped \"S\" text\n"                    // 6: ordinary comment
      "# @param\tmode \"M\" text\n"                        // 7: tab after marker: ordinary
      "# @parameter x \"X\" text\n"                        // 8: ordinary
      "# @param quality \"Again\" text\n"                  // 9: repeated key
      "# @param bad \"B\" choice\n"                        // 10: no options
      "# @param bad \"B\" toggle = on\n"                   // 11: the bad one reserved nothing
      "exit 0\n"
      "#   @param late \"Late\" toggle";                   // 13: after ordinary lines
  auto result = parse(script);
  std::vector<std::string> keys;
  for (const auto& p : result.parameters) keys.push_back(p.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"quality", "bad", "late"}));
  // The key is upper-cased for the variable name, so quality and Quality would both claim
  // PALVEX_PARAM_QUALITY. That is why the fourth line counts as a repeat.
  EXPECT_EQ(result.parameters[0].environmentName(), "PALVEX_PARAM_QUALITY");
  EXPECT_EQ(result.problems, (std::vector<Problem>{
                                 {4, "### \t @param Quality \"Q\" text"},
                                 {5, "#@param"},
                                 {9, "# @param quality \"Again\" text"},
                                 {10, "# @param bad \"B\" choice"},
                             }));
  EXPECT_TRUE(parse("").parameters.empty());
  EXPECT_TRUE(parse("").problems.empty());
  EXPECT_TRUE(parse("echo 1\n# just a comment\n").problems.empty());
}

TEST(ParameterDeclaration, EveryNewlineCharacterEndsALine) {
  // CR LF counts as two line ends; so do U+2028 and U+0085 and form feeds.
  auto result = parse("echo\r\n# @param\r\nx\u2028# @param\u0085\f# @param a \"A\" text");
  EXPECT_EQ(result.problems, (std::vector<Problem>{{3, "# @param"}, {6, "# @param"}}));
  ASSERT_EQ(result.parameters.size(), 1u);
  EXPECT_EQ(result.parameters[0].key, "a");
  // A no-break space around the marker is white space too.
  EXPECT_EQ(parse("#\u00A0@param k \"K\" text\u00A0").parameters.size(), 1u);
}

// normalized() tries the supplied value, then the default, then a fallback: the lower bound, 0 for
// an unbounded number, false for a toggle, the first option of a choice, or empty text if there
// are no options. With the range 0 to 10, 12 becomes 10, abc becomes the default 4, and zz with
// the unusable default x becomes 0.
TEST(ParameterValues, Normalized) {
  const P range{"n", "N", number(0, 10), "4"};
  const P badDefault{"n", "N", number(0, 10), "x"};
  const P unbounded{"n", "N", P::Number{}, ""};
  const P text{"t", "T", P::Text{}, "dflt"};
  const P toggleOn{"g", "G", P::Toggle{}, "Yes"};
  // The leading space makes this default count as off, although a supplied " Off " is trimmed
  // before it is matched.
  const P toggleOff{"g", "G", P::Toggle{}, " on"};
  const P pick{"c", "C", choice({{"a", "A"}, {"b", "B"}}), "b"};
  const P pickNoDefault{"c", "C", choice({{"a", "A"}}), "z"};
  const P empty{"c", "C", choice({}), ""};
  struct Case {
    // A reference, so the parameters above must outlive the table.
    const P& parameter;
    std::optional<std::string> raw;
    const char* expected;
  };
  // Text differs from the other kinds: it is not trimmed, and an empty string is a real value, so
  // only an absent one leads to the default. A choice matches option values and not titles, so A
  // for the option a falls back to b.
  const Case cases[] = {
      {range, "12", "10"},       {range, " -3\n", "0"},     {range, "2.25", "2.25"},  {range, "abc", "4"},
      {range, "inf", "4"},       {range, std::nullopt, "4"}, {badDefault, "zz", "0"},  {unbounded, "x", "0"},
      {unbounded, "1e20", "1e+20"}, {unbounded, "0x10", "16"},
      {text, "  keep  ", "  keep  "}, {text, "", ""},      {text, std::nullopt, "dflt"},
      {toggleOn, "ON", "true"},  {toggleOn, " Off ", "false"}, {toggleOn, "maybe", "true"},
      {toggleOff, "maybe", "false"}, {toggleOff, std::nullopt, "false"},
      {pick, " a ", "a"},        {pick, "A", "b"},          {pick, std::nullopt, "b"},
      {pickNoDefault, "q", "a"}, {empty, "q", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.value_or("<absent>"));
    EXPECT_EQ(c.parameter.normalized(c.raw), c.expected);
  }
}

TEST(ParameterValues, NumberText) {
  struct Case {
    double value;
    const char* expected;
  };
  // Whole numbers are written out in digits below 1e15 in size and with an exponent from there on,
  // so 999999999999999 keeps its digits but 1e15 does not. Negative zero loses its sign.
  const Case cases[] = {
      {3.0, "3"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {-42.0, "-42"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1e+15"},
      {-1e15, "-1e+15"},
      {0.1, "0.1"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(P::format(c.value), c.expected) << c.value;
  EXPECT_EQ(P::format(std::nan("")), "nan");
}

}  // namespace
}  // namespace palvex
