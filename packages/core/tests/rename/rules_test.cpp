/*
 * Applies each kind of rename rule to single base names and compares the text, then checks how
 * rules are stored as JSON and built from it. A rule reads the base name, the file's place in the
 * batch and its dates from a RenameInput, which can also point to date formatters or regex
 * matchers shared by one run. Results with such shared objects must equal those without. tryApply
 * returns an empty optional when a name cannot be computed, where apply gives back the base name.
 * Dates are written in ICU's default time zone, which the whole process shares.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include "palvex/core/rename/RenameDateFormatters.hpp"
#include "palvex/core/rename/RenameRules.hpp"

using namespace palvex;
using namespace std::chrono_literals;

namespace {

// 2025-03-07T14:30:05Z
const Date kNow = Date(std::chrono::seconds(1741357805));
const Date kModified = Date(std::chrono::seconds(1700000000));  // 2023-11-14T22:13:20Z
const Date kCreated = Date(std::chrono::seconds(1600000000));   // 2020-09-13T12:26:40Z

class RenameRulesTest : public ::testing::Test {
 protected:
  // Expected dates and times below are in UTC, so the default zone is fixed once before the first
  // test. ICU takes ownership of the zone passed in. A test that sets another zone has to put UTC
  // back.
  static void SetUpTestSuite() { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC")); }
};

// The index counts from 0. With the defaults the file is alone in its batch, and its dates and
// shared run objects stay unset.
RenameInput input(std::string base, std::int64_t index = 0, std::int64_t count = 1) {
  RenameInput in;
  in.baseName = std::move(base);
  in.fileExtension = "txt";
  in.index = index;
  in.count = count;
  return in;
}

}  // namespace

TEST_F(RenameRulesTest, EveryRuleKind) {
  // Used at both sides of the limit: a start of max - 1 with two files ends exactly at max and
  // works, while a start of max would need max + 1 for the second file and leaves the base name as
  // it was.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string label;
    std::shared_ptr<const RenameRule> rule;
    RenameInput in;
    // What apply returns; for a rule that cannot compute a name this is the base name itself.
    std::string expected;
  };
  // Two different days, so that a rule reading the wrong one of the two dates would show.
  RenameInput dated = input("Report");
  dated.modificationDate = kModified;
  dated.creationDate = kCreated;
  // Sequence numbers are as wide as the largest of the batch, or as the padding if that is wider:
  // 9 and 10 give "09" and "10", and 120 files give "001" despite a padding of 2. Replacing
  // compares whole characters by canonical form: a composed accent finds a decomposed one, but a
  // plain "e" does not match the "e" under an accent. In templates "$0" is the whole match and
  // "\$" a plain dollar sign.
  const Case cases[] = {
      {"replace, ignoring case", std::make_shared<ReplaceRule>("a", "b", false), input("AAA"), "bbb"},
      {"replace, case-sensitive", std::make_shared<ReplaceRule>("a", "b", true), input("AAA"), "AAA"},
      {"replace, Banana insensitive", std::make_shared<ReplaceRule>("a", "b", false), input("Banana"), "Bbnbnb"},
      {"replace, Banana sensitive", std::make_shared<ReplaceRule>("a", "b", true), input("Banana"), "Bbnbnb"},
      {"replace, empty find", std::make_shared<ReplaceRule>("", "x", false), input("keep"), "keep"},
      {"replace, no re-scan", std::make_shared<ReplaceRule>("aa", "a", true), input("aaaa"), "aa"},
      {"replace, composed finds decomposed", std::make_shared<ReplaceRule>("\u00e9", "e", true),
       input("Cafe\u0301 cre\u0300me"), "Cafe cre\u0300me"},
      {"replace, case-folded accent", std::make_shared<ReplaceRule>("\u00c9t\u00e9", "Summer", false),
       input("e\u0301te\u0301 2024"), "Summer 2024"},
      {"replace, never half a character", std::make_shared<ReplaceRule>("e", "X", true), input("Cafe\u0301 e"),
       "Cafe\u0301 X"},
      {"replace, Kelvin sign folds to k", std::make_shared<ReplaceRule>("\u212a", "x", false), input("Kick"), "xicx"},
      {"replace, long s folds to s", std::make_shared<ReplaceRule>("\u017ft", "_", false), input("FIRST"), "FIR_"},
      {"replace, sharp s folds to ss", std::make_shared<ReplaceRule>("ss", "-", false), input("Stra\u00dfe Boss"),
       "Stra-e Bo-"},
      {"replace by bytes that are not UTF-8", std::make_shared<ReplaceRule>("a", "\xff", false), input("cat"),
       "c\ufffdt"},
      {"prefix", std::make_shared<PrefixRule>("2024 "), input("trip"), "2024 trip"},
      {"suffix", std::make_shared<SuffixRule>(" (copy)"), input("trip"), "trip (copy)"},
      {"sequence keeps base", std::make_shared<SequenceRule>("", 1, 3), input("IMG", 0, 5), "IMG_001"},
      {"sequence width from largest, first", std::make_shared<SequenceRule>("x", 9, 1), input("a", 0, 2), "x_09"},
      {"sequence width from largest, last", std::make_shared<SequenceRule>("x", 9, 1), input("a", 1, 2), "x_10"},
      {"sequence no padding", std::make_shared<SequenceRule>("", 1, 0), input("a", 0, 1), "a_1"},
      {"sequence 12 files", std::make_shared<SequenceRule>("", 1, 2), input("a", 11, 12), "a_12"},
      {"sequence 120 files", std::make_shared<SequenceRule>("", 1, 2), input("a", 0, 120), "a_001"},
      {"sequence empty batch", std::make_shared<SequenceRule>("", 5, 0), input("a", 0, 0), "a_5"},
      {"sequence negative", std::make_shared<SequenceRule>("", -12, 0), input("a", 3, 4), "a_-9"},
      {"sequence near the top", std::make_shared<SequenceRule>("", max - 1, 0), input("a", 1, 2),
       "a_" + std::to_string(max)},
      {"sequence overflow keeps base", std::make_shared<SequenceRule>("", max, 0), input("a", 0, 2), "a"},
      {"date default pattern", std::make_shared<DateRule>("", DatePosition::suffix, DateSource::today, "_", kNow),
       input("Report"), "Report_2025-03-07"},
      {"date prefix, no separator",
       std::make_shared<DateRule>("yyyyMMdd", DatePosition::prefix, DateSource::today, "", kNow), input("Report"),
       "20250307Report"},
      {"date modified", std::make_shared<DateRule>("", DatePosition::suffix, DateSource::modified, " ", kNow), dated,
       "Report 2023-11-14"},
      {"date created", std::make_shared<DateRule>("", DatePosition::suffix, DateSource::created, " ", kNow), dated,
       "Report 2020-09-13"},
      {"date modified unknown uses now",
       std::make_shared<DateRule>("", DatePosition::suffix, DateSource::modified, " ", kNow), input("Report"),
       "Report 2025-03-07"},
      {"date with time and colon",
       std::make_shared<DateRule>("HH:mm:ss MMM", DatePosition::prefix, DateSource::today, " ", kNow), input("x"),
       "14:30:05 Mar x"},
      {"regex groups", std::make_shared<RegexRule>("(\\d+)", "n$1"), input("a12b3"), "an12bn3"},
      {"regex whole match and escape", std::make_shared<RegexRule>("[aeiou]", "<$0\\$>"), input("cat"), "c<a$>t"},
      {"regex invalid pattern", std::make_shared<RegexRule>("(", "x"), input("a(b"), "a(b"},
      {"regex empty pattern", std::make_shared<RegexRule>("", "x"), input("abc"), "abc"},
      {"regex missing group keeps base", std::make_shared<RegexRule>("b", "$7"), input("abc"), "abc"},
      {"lowercase", std::make_shared<CaseRule>(CaseStyle::lowercase), input("\u00c4BC DI"), "\u00e4bc di"},
      {"lowercase ASCII", std::make_shared<CaseRule>(CaseStyle::lowercase), input("MiX@[` 42_Z"), "mix@[` 42_z"},
      {"uppercase ASCII", std::make_shared<CaseRule>(CaseStyle::uppercase), input("MiX@{` 42_z"), "MIX@{` 42_Z"},
      {"uppercase", std::make_shared<CaseRule>(CaseStyle::uppercase), input("stra\u00dfe is"), "STRASSE IS"},
      {"capitalized", std::make_shared<CaseRule>(CaseStyle::capitalized), input("hello WORLD"), "Hello World"},
      {"capitalized punctuation", std::make_shared<CaseRule>(CaseStyle::capitalized), input("o'neil-SMITH 3d"),
       "O'neil-Smith 3d"},
      {"remove characters", std::make_shared<RemoveCharactersRule>(" -"), input("my file-name"), "myfilename"},
      {"remove combining mark", std::make_shared<RemoveCharactersRule>("\u0301"), input("Cafe\u0301"), "Cafe"},
      {"remove nothing", std::make_shared<RemoveCharactersRule>(""), input("a b"), "a b"},
  };
  RenameDateFormatters run;  // the formatters of one preview run, shared by every case
  for (const auto& c : cases) {
    EXPECT_EQ(c.rule->apply(c.in), c.expected) << c.label;
    // A copy, because the cases are const and the first call has to run without shared formatters.
    // The date cases mix patterns on one set of formatters, so text kept under the wrong pattern
    // would fail here.
    RenameInput inRun = c.in;
    inRun.dateFormatters = &run;
    EXPECT_EQ(c.rule->apply(inRun), c.expected) << c.label << ", in a run";
  }
}

// The formatters of a run write a day-only pattern once per local day; every
// moment must still read as a formatter of its own would write it, on days of
// 23 and 25 hours, a day that starts at 01:00 and a day a zone skipped.
TEST_F(RenameRulesTest, RunFormattersWriteEveryMomentAsAFreshOne) {
  struct Case {
    const char* zone;
    // Each start is noon UTC two calendar days before the odd day, so the four days reach well
    // past it on both sides.
    std::int64_t from;  // seconds since 1970, four days of moments from here
  };
  const Case cases[] = {
      {"America/Sao_Paulo", 1541160000},  // 2018-11-04 began at 01:00
      {"Europe/Berlin", 1761307200},      // 2025-10-26 had 25 hours
      {"Pacific/Apia", 1325073600},       // 2011-12-30 did not happen
  };
  // The first three patterns depend on the day alone. The letters in 'day' are quoted text, not
  // fields. In "d''h" the doubled quote is a literal apostrophe and the "h" after it a live hour;
  // taking it for quoted text would repeat one hour's result for the whole day.
  const char* patterns[] = {"yyyy-MM-dd", "EEE d MMM", "D 'day' yy", "yyyy-MM-dd HH:mm", "d''h"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // Must come before the formatters are made, since an ICU date format takes the default zone at
    // construction.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(c.zone));
    // New for each zone but shared by the patterns, so no text written for one zone can turn up in
    // the next.
    RenameDateFormatters run;
    for (const char* pattern : patterns) {
      UErrorCode status = U_ZERO_ERROR;
      // The yardstick: a plain ICU formatter that writes each moment anew and keeps nothing from
      // one day to the next.
      const icu::SimpleDateFormat reference(icu::UnicodeString::fromUTF8(pattern), icu::Locale("en_US_POSIX"), status);
      ASSERT_TRUE(U_SUCCESS(status)) << pattern;
      // Every half hour, and a millisecond either side: every local midnight.
      for (std::int64_t minute = 0; minute < 4 * 24 * 60; minute += 30) {
        // One millisecond before midnight still belongs to the old day and midnight itself to the
        // new one, so a kept day whose bounds are off by one is caught. This makes 576 moments for
        // each pattern.
        for (const std::int64_t ms : {-1, 0, 1}) {
          // Seconds become milliseconds here, the unit of UDate, which is a double and holds whole
          // numbers of this size exactly.
          const std::int64_t at = (c.from + minute * 60) * 1000 + ms;
          icu::UnicodeString written;
          reference.format(static_cast<UDate>(at), written);
          std::string expected;
          written.toUTF8String(expected);
          ASSERT_EQ(run.format(pattern, "en_US_POSIX", Date(std::chrono::milliseconds(at))), expected)
              << pattern << " at " << at;
        }
      }
    }
  }
  // The default zone outlives this test, and the others expect UTC.
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
}

TEST_F(RenameRulesTest, RegexValidityAndFailures) {
  const RegexRule broken("(", "x");
  EXPECT_FALSE(broken.isValid());
  // An assertion that stops the test, because the next line dereferences the message.
  ASSERT_TRUE(broken.compileError().has_value());
  // ICU's own name for the error has to appear somewhere in the message; the rest of the wording
  // is left open.
  EXPECT_NE(broken.compileError()->find("U_REGEX_MISMATCHED_PAREN"), std::string::npos) << *broken.compileError();
  EXPECT_EQ(broken.tryApply(input("a(b")), "a(b");  // an invalid pattern is no matching failure

  const RegexRule fine("(\\d+)", "n$1");
  EXPECT_TRUE(fine.isValid());
  EXPECT_FALSE(fine.compileError());

  // A template naming a group the pattern lacks cannot be expanded.
  EXPECT_EQ(RegexRule("b", "$7").tryApply(input("abc")), std::nullopt);

  // Catastrophic backtracking stops at the time limit instead of stalling.
  const RegexRule slow("(a+)+$", "x");
  // The clock covers both calls below, so the rule has to give up twice within the five seconds.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(slow.tryApply(input(std::string(40, 'a') + "!")), std::nullopt);
  // The same failure seen through apply, which hands back the base name.
  EXPECT_EQ(slow.apply(input(std::string(40, 'a') + "!")), std::string(40, 'a') + "!");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(RenameRulesTest, SequenceCounterOutOfRangeAndHugePadding) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // The first file's own number would fit. It fails because the width comes from the last number
  // of the batch, max + 1.
  EXPECT_EQ(SequenceRule("", max, 0).tryApply(input("a", 0, 2)), std::nullopt);  // the last number overflows
  // The reverse: with a count of 1 the last number is max and fits, but index 1 asks for max + 1.
  // Both numbers have to be in range.
  EXPECT_EQ(SequenceRule("", max, 0).tryApply(input("a", 1, 1)), std::nullopt);
  // With this count even count - 1 does not fit in 64 bits, yet the first number must come out
  // unharmed.
  EXPECT_EQ(SequenceRule("", min, 0).tryApply(input("a", 0, min)), "a_" + std::to_string(min));
  // Padding far beyond any file name is bounded, not allocated.
  const auto padded = SequenceRule("", 1, max).tryApply(input("a", 0, 1));
  ASSERT_TRUE(padded);
  // "a_" is two characters, and the number after it is cut to the padding limit. Its last digit is
  // still the counter.
  EXPECT_EQ(padded->size(), 2 + static_cast<std::size_t>(SequenceRule::maxPadding));
  EXPECT_EQ(padded->back(), '1');
}

TEST_F(RenameRulesTest, ConfigurationJSONRoundTripsAndBuildsRules) {
  using C = RenameRuleConfiguration;
  struct Case {
    C configuration;
    // Compared as exact text, so it also fixes the order of the members: sorted by name, not as
    // the structs list them.
    std::string json;
    std::string applied;  // to "Photo", index 0 of 3
  };
  // A kind with a single value stores it under "_0". The sequence runs from 7 to 9, one digit, so
  // the "07" comes from the padding of 2, and a non-empty base name replaces "Photo". The date row
  // asks for the modified date, which the input lacks, and gets the year of kNow.
  const Case cases[] = {
      {C{C::Replace{"o", "0", true}}, R"({"replace":{"caseSensitive":true,"find":"o","replacement":"0"}})", "Ph0t0"},
      {C{C::Prefix{"x-"}}, R"({"prefix":{"_0":"x-"}})", "x-Photo"},
      {C{C::Suffix{"-x"}}, R"({"suffix":{"_0":"-x"}})", "Photo-x"},
      {C{C::Sequence{"Trip", 7, 2}}, R"({"sequence":{"baseName":"Trip","padding":2,"start":7}})", "Trip_07"},
      {C{C::DateStamp{"yyyy", DatePosition::suffix, DateSource::modified, "+"}},
       R"({"date":{"format":"yyyy","position":"suffix","separator":"+","source":"modified"}})", "Photo+2025"},
      {C{C::Regex{"^P", "p"}}, R"({"regex":{"pattern":"^P","template":"p"}})", "photo"},
      {C{C::ChangeCase{CaseStyle::capitalized}}, R"({"changeCase":{"_0":"capitalized"}})", "Photo"},
      {C{C::RemoveCharacters{"o"}}, R"({"removeCharacters":{"_0":"o"}})", "Pht"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dumpCompact(Json(c.configuration)), c.json);
    EXPECT_EQ(parseJson(c.json).get<C>(), c.configuration) << c.json;
    // The current moment is not part of the configuration; it is handed in when the rule is built.
    EXPECT_EQ(c.configuration.rule(kNow)->apply(input("Photo", 0, 3)), c.applied) << c.json;
  }
  // Unknown members are ignored at both levels.
  EXPECT_EQ(parseJson(R"({"other":1,"prefix":{"_0":"a","extra":true}})").get<C>(), C{C::Prefix{"a"}});
}

TEST_F(RenameRulesTest, ConfigurationDecodingFailures) {
  const std::string keyCount(kInvalidKeyCountMessage);
  struct Case {
    std::string json;
    // Names the member that is missing or has the wrong type, or quotes the value that no
    // enumerator matches.
    std::string messagePart;
  };
  // An object must hold exactly one known kind, so two, none, an unknown one and an array fail
  // alike. Values are not converted: 1.5 is not cut to 1, 1 is not true, and "Capitalized" is not
  // "capitalized". 18446744073709551615 is 2^64 - 1, which must be refused rather than wrap to -1.
  const Case cases[] = {
      {R"({"prefix":{"_0":"a"},"suffix":{"_0":"b"}})", keyCount},
      {R"({})", keyCount},
      {R"({"unknown":{}})", keyCount},
      {R"([])", keyCount},
      {R"({"date":{"format":"","position":"prefix","source":"today"}})", "separator"},
      {R"({"date":{"format":"","position":"middle","source":"today","separator":""}})", "middle"},
      {R"({"changeCase":{"_0":"Capitalized"}})", "Capitalized"},
      {R"({"sequence":{"baseName":"","start":1.5,"padding":0}})", "start"},
      {R"({"sequence":{"baseName":"","start":1,"padding":"2"}})", "padding"},
      {R"({"sequence":{"baseName":"","start":18446744073709551615,"padding":0}})", "start"},
      {R"({"replace":{"find":"a","replacement":"b","caseSensitive":1}})", "caseSensitive"},
      {R"({"prefix":{"_0":null}})", "_0"},
  };
  for (const auto& c : cases) {
    try {
      (void)parseJson(c.json).get<RenameRuleConfiguration>();
      // Reached only when decoding succeeds. An exception of another type passes the handler below
      // and fails the test through GoogleTest.
      ADD_FAILURE() << "decoded " << c.json;
    } catch (const DecodingError& error) {
      EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << c.json << ": " << error.what();
    }
  }
}

// A run keeps one matcher per pattern and points it at each name in turn:
// nothing of one name, a match that ran out of time included, may reach the
// next, and two rules of one run keep their own patterns.
TEST_F(RenameRulesTest, RegexMatchersOfOneRunMatchEachNameAfresh) {
  const auto groups = std::make_shared<RegexRule>("(\\d+)", "n$1");
  const auto start = std::make_shared<RegexRule>("^[a-z]", "<$0>");
  const auto slow = std::make_shared<RegexRule>("(a+)+$", "x");
  const auto badTemplate = std::make_shared<RegexRule>("b", "$7");
  struct Case {
    std::shared_ptr<const RegexRule> rule;
    std::string name;
  };
  // The order matters. "aab" follows a name on which the same pattern ran out of time, and "no
  // digits" follows one with matched groups, so anything left over in a matcher would change the
  // later result.
  const Case cases[] = {
      {groups, "a12b3"},  {start, "abc"},      {groups, "no digits"}, {slow, std::string(40, 'a') + "!"},
      {slow, "aab"},      {badTemplate, "abc"}, {badTemplate, "xyz"},   {start, "Zed"},
      {groups, "IMG_7 Ma\u0308rz 2024"}, {slow, "aaaa"}, {start, ""},
  };
  // Declared outside the loop so that its matchers carry over from case to case.
  RenameRegexMatchers run;
  for (const auto& c : cases) {
    RenameInput inRun = input(c.name);
    inRun.regexMatchers = &run;
    // The same rule without shared matchers gives the expected result. Comparing optionals makes a
    // failure count as well: a time-out or a template that cannot be expanded has to be empty on
    // both sides.
    EXPECT_EQ(c.rule->tryApply(inRun), c.rule->tryApply(input(c.name))) << c.rule->pattern() << " on " << c.name;
  }
}

// Text to find in ASCII within names that are not: only whole characters
// match, and a character whose key is ASCII (a singleton decomposition, a
// folding) matches like the letters it stands for.
TEST_F(RenameRulesTest, ReplaceASCIIWithinNamesBeyondASCII) {
  struct Case {
    std::string find;
    bool caseSensitive;
    std::string name;
    std::string expected;
  };
  // Matches can differ in length: the ligature is one character and the long s with "t" two, yet
  // each is replaced by a single "x". With case respected the Kelvin sign answers to "K" only. The
  // last row has no match, and its accented letter must come through unchanged.
  const Case cases[] = {
      {"beach", false, "IMG_1 Beach M\u00e4rz", "IMG_1 x M\u00e4rz"},
      {"a", false, "Ma\u0308rz a", "Ma\u0308rz x"},             // "a" with a mark is another character
      {"k", false, "\u212aelvin \u212a", "xelvin x"},         // the Kelvin sign is "K"
      {"k", true, "\u212aelvin", "\u212aelvin"},              // ... an upper-case one
      {"K", true, "\u212aelvin", "xelvin"},
      {"st", false, "\ufb06 \u017ft M\u00e4rz", "x x M\u00e4rz"},  // the ligature and the long s fold to "st"
      {"ss", false, "\u1e9e \u00df Ma\u00dfe", "x x Maxe"},
      {";", true, "a\u037e b", "ax b"},                       // the Greek question mark is ";"
      {"zz", false, "M\u00e4rz", "M\u00e4rz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceRule(c.find, "x", c.caseSensitive).apply(input(c.name)), c.expected) << c.find << " in " << c.name;
  }
}
