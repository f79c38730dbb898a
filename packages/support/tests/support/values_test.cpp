/*
 * Pins down the value types and text helpers: file URLs, UUIDs, dates, JSON reading and writing,
 * Base64 and Unicode text. Most tests walk a table of inputs with their expected results and
 * stream the input into the failure message, so a failing row names itself. Where a value has a
 * text form, the checks tend to run both ways, so that writing and strict reading must agree. The
 * tests share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palvex/support/Json.hpp"
#include "palvex/support/Text.hpp"

using namespace palvex;

TEST(FileURLTest, BuildsAndPrintsURLs) {
  struct Case {
    std::string path;
    bool directory;
    std::string url;
  };
  const Case cases[] = {
      {"/home/a/b.txt", false, "file:///home/a/b.txt"},
      {"/home/a/Folder", true, "file:///home/a/Folder/"},
      {"/home/a/Folder/", true, "file:///home/a/Folder/"},
      {"/home/a/My File #1.txt", false, "file:///home/a/My%20File%20%231.txt"},
      {"/home/a/ü.txt", false, "file:///home/a/%C3%BC.txt"},
      {"/home//a/./b/../c", false, "file:///home/a/c"},
      {"/", true, "file:///"},
  };
  for (const auto& c : cases) {
    auto url = FileURL::fromPath(c.path, c.directory);
    ASSERT_TRUE(url) << c.path;
    EXPECT_EQ(url->string(), c.url) << c.path;
    auto back = FileURL::parse(c.url);
    ASSERT_TRUE(back) << c.url;
    EXPECT_EQ(*back, *url) << c.url;
  }
}

TEST(FileURLTest, RefusesWhatIsNotAnAbsoluteFileURL) {
  // The only host accepted is none at all or localhost. An encoded slash or NUL is refused
  // although its escape is well formed, since decoding it would change where the path splits or
  // ends. A raw space and an upper-case scheme are refused as well.
  for (const char* text : {"", "file:", "file://", "http://x/a", "file://host/a", "file:relative",
                           "file:///a?b", "file:///a#b", "file:///a%2Fb", "file:///a%00b", "file:///a%zz",
                           "file:///a%2", "file:///a b", "FILE:///a"}) {
    EXPECT_FALSE(FileURL::parse(text)) << text;
  }
  EXPECT_TRUE(FileURL::parse("file://localhost/tmp/x"));
  EXPECT_FALSE(FileURL::fromPath("relative/path"));
  // The explicit length of 4 keeps the NUL and the "b" in the string. Without it the literal would
  // end at "/a", a good absolute path, and the check would test nothing.
  EXPECT_FALSE(FileURL::fromPath(std::string("/a\0b", 4)));
}

TEST(FileURLTest, PercentDecoding) {
  // The optional tells an empty result from a refusal: "" decodes to "", while "%" decodes to
  // nothing. "%00" does decode to one NUL byte here, so refusing NUL is left to FileURL::parse.
  // "%-1" guards against number parsing that would accept a sign as part of the two digits.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a%20b%2fc%2F", "a b/c/"},
      {"%C3%bc", "\xc3\xbc"},
      {"%00", std::string("\0", 1)},
      {"%", std::nullopt},
      {"%4", std::nullopt},
      {"a%4", std::nullopt},
      {"%zz", std::nullopt},
      {"%-1", std::nullopt},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(percentDecoded(text), decoded) << text;
}

TEST(FileURLTest, NameParts) {
  auto url = FileURL::path("/d/archive.tar.gz");
  // Only the last dot starts the extension, so "archive.tar.gz" splits into "archive.tar" and
  // "gz". A dot at the very start of a name starts none, which is why ".hidden" has an empty
  // extension.
  EXPECT_EQ(url.lastPathComponent(), "archive.tar.gz");
  EXPECT_EQ(url.pathExtension(), "gz");
  EXPECT_EQ(url.deletingPathExtensionName(), "archive.tar");
  EXPECT_EQ(url.deletingLastPathComponent().string(), "file:///d/");
  EXPECT_EQ(FileURL::path("/d/.hidden").pathExtension(), "");
  EXPECT_EQ(FileURL::path("/d").appending("x", true).string(), "file:///d/x/");
  // Non-UTF-8 names survive the round trip through the URL text.
  auto odd = FileURL::path("/d/\xff\xfe.bin");
  EXPECT_EQ(FileURL::parse(odd.string())->path(), "/d/\xff\xfe.bin");
}

TEST(FileURLTest, AppendingStaysBelowItsBase) {
  const FileURL base = FileURL::path("/home/u/Folder", true);
  EXPECT_EQ(base.appending("a.txt").path(), "/home/u/Folder/a.txt");
  EXPECT_EQ(base.appending("sub/a.txt").path(), "/home/u/Folder/sub/a.txt");
  // Two leading dots alone do not make a component climb; only a piece that is exactly ".." does.
  EXPECT_EQ(base.appending("..x").path(), "/home/u/Folder/..x");
  EXPECT_EQ(FileURL().appending("etc", true).string(), "file:///etc/");
  // Every piece between slashes is judged by itself, not the path they resolve to: "a/.." would
  // land on the base and "sub/./x" below it, yet both throw. Empty pieces throw too, which covers
  // "sub//x", the trailing slash of "sub/" and the leading one of "/etc/passwd".
  for (const char* component : {"../../etc/passwd", "..", ".", "", "/etc/passwd", "sub/../../x", "sub/./x", "sub//x",
                                "sub/", "a/.."}) {
    EXPECT_THROW(base.appending(component), std::invalid_argument) << component;
  }
  EXPECT_THROW(base.appending(std::string("a\0b", 3)), std::invalid_argument);
}

TEST(UUIDTest, ParsesStrictlyAndPrintsUpperCase) {
  auto id = UUID::parse("0f8e4b6e-0a3c-4d2b-9a51-7d2f0c3b9e11");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->string(), "0F8E4B6E-0A3C-4D2B-9A51-7D2F0C3B9E11");
  // These rows cover missing hyphens, one digit too few, one too many, a wrong separator and a
  // letter that is not a hex digit.
  for (const char* bad : {"", "0F8E4B6E0A3C4D2B9A517D2F0C3B9E11", "0F8E4B6E-0A3C-4D2B-9A51-7D2F0C3B9E1",
                          "0F8E4B6E-0A3C-4D2B-9A51-7D2F0C3B9E111", "0F8E4B6E-0A3C-4D2B-9A51_7D2F0C3B9E11",
                          "0F8E4B6G-0A3C-4D2B-9A51-7D2F0C3B9E11", "../../../../etc/passwd-aaaa-bbbbbbbbbb"}) {
    EXPECT_FALSE(UUID::parse(bad)) << bad;
  }
  auto a = UUID::random(), b = UUID::random();
  EXPECT_NE(a, b);
  // Index 14 is the version digit: eight digits, a hyphen, four digits and another hyphen come
  // before it. A random UUID has version 4.
  EXPECT_EQ(a.string()[14], '4');
  EXPECT_EQ(UUID::parse(a.string()), a);
}

TEST(DateTest, ISO8601RoundTripAndStrictness) {
  auto date = parseISO8601("2026-12-16T02:53:01Z");
  ASSERT_TRUE(date);
  EXPECT_EQ(formatISO8601(*date), "2026-12-16T02:53:01Z");
  EXPECT_EQ(formatISO8601ForFileName(*date), "2026-12-16T02-53-01Z");
  // A fraction of a second is dropped, not rounded: 999 ms past 02:53:01 still prints as 02:53:01.
  EXPECT_EQ(formatISO8601(*date + std::chrono::milliseconds(999)), "2026-12-16T02:53:01Z");
  // Neither fractions nor a numeric offset are read, even one equal to UTC. Days and hours must
  // exist as written: February 30 and hour 24 are not carried over into the next month or day.
  for (const char* bad : {"2026-12-16T02:53:01.5Z", "2026-12-16T02:53:01+00:00", "2026-12-16 02:53:01Z",
                          "2026-02-30T00:00:00Z", "2026-12-16T24:00:00Z", "2026-12-16t02:53:01z", ""}) {
    EXPECT_FALSE(parseISO8601(bad)) << bad;
  }
  Json j = *date;
  EXPECT_EQ(j, "2026-12-16T02:53:01Z");
  EXPECT_THROW(Json("2026-12-16T02:53:01.123Z").get<Date>(), DecodingError);
}

TEST(DateTest, OnlyDatesTheClockHoldsAreRead) {
  // The clock counts nanoseconds in 64 bits: 1677-09-21T00:12:43.145224192Z to 2262-04-11T23:47:16.854775807Z.
  const std::pair<const char*, bool> cases[] = {
      {"1677-09-21T00:12:44Z", true},  {"2262-04-11T23:47:16Z", true},  {"1970-01-01T00:00:00Z", true},
      {"1700-01-01T00:00:00Z", true},  {"1677-09-21T00:12:43Z", false}, {"2262-04-11T23:47:17Z", false},
      {"2300-01-01T00:00:00Z", false}, {"9999-12-31T23:59:59Z", false}, {"0000-01-01T00:00:00Z", false},
  };
  for (const auto& [text, held] : cases) {
    const auto date = parseISO8601(text);
    ASSERT_EQ(date.has_value(), held) << text;
    if (held) {
      EXPECT_EQ(formatISO8601(*date), text);
    }
    // The same text goes through the JSON reader, which must agree with parseISO8601 but reports a
    // refusal by throwing. Reaching the line after get() means nothing was thrown, so the row must
    // be one that is held; the handler checks the opposite, and that the message gives the range
    // as the reason.
    try {
      EXPECT_EQ(formatISO8601(Json(text).get<Date>()), text);
      EXPECT_TRUE(held) << text;
    } catch (const DecodingError& error) {
      EXPECT_FALSE(held) << text;
      EXPECT_NE(std::string(error.what()).find("outside the range"), std::string::npos) << error.what();
    }
  }
  // Rounds down, also before 1970, where the count is negative: 43.145 prints as 43, while cutting
  // toward zero would give 44. The printed text is therefore one that parseISO8601 refuses, as the
  // table above shows.
  EXPECT_EQ(formatISO8601(Date::min()), "1677-09-21T00:12:43Z");
  EXPECT_EQ(formatISO8601(Date::max()), "2262-04-11T23:47:16Z");
}

TEST(DateTest, SecondsBetweenAnyTwoDates) {
  using namespace std::chrono_literals;
  const Date now = *parseISO8601("2026-03-01T12:00:00Z");
  struct Case {
    Date from;
    Date to;
    double seconds;
  };
  // The last two rows span the whole clock, 2^64 - 1 nanoseconds. That is about twice what a
  // signed 64-bit count holds, so a plain subtraction of the two dates would overflow before it
  // could be turned into seconds.
  const Case cases[] = {
      {now, now + 600s, 600.0},
      {now + 600s, now, -600.0},
      {now, now + 600500ms, 600.5},
      {now, now + 1ns, 1e-9},
      {Date::min(), Date::max(), 18446744073.709551615},
      {Date::max(), Date::min(), -18446744073.709551615},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(secondsBetween(c.from, c.to), c.seconds) << c.seconds;
}

TEST(JsonTest, KeyedCaseForm) {
  EXPECT_EQ(dumpCompact(encodeKeyedCase("folder", {{"_0", "x"}})), R"({"folder":{"_0":"x"}})");
  // Must outlive the payload taken from it below, which refers into this value. The "extra" key
  // does not get in the way: only the names passed to decodeKeyedCase are counted.
  const Json value = parseJson(R"({"extra":1,"files":{"a":2}})");
  auto [name, payload] = decodeKeyedCase(value, {"folder", "files"});
  EXPECT_EQ(name, "files");
  EXPECT_EQ(payload["a"], 2);
  // The payload is the member itself, never a copy (copying recurses once per level).
  EXPECT_EQ(&payload, &value["files"]);
  // No known key, two known keys and values that are not objects all end in the same error.
  for (const char* bad : {R"({})", R"({"other":1})", R"({"folder":{},"files":{}})", R"([])", R"("folder")"}) {
    try {
      decodeKeyedCase(parseJson(bad), {"folder", "files"});
      ADD_FAILURE() << bad;
    } catch (const DecodingError& error) {
      EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.") << bad;
    }
  }
}

TEST(JsonTest, LenientListsAndMembers) {
  // Elements that are not integers, null included, are left out and the rest keep their order. The
  // leniency ends at the list itself: an object in its place throws.
  auto values = decodeLenientList<int>(parseJson(R"([1,"x",3,null,5])"));
  EXPECT_EQ(values, (std::vector<int>{1, 3, 5}));
  EXPECT_THROW(decodeLenientList<int>(parseJson("{}")), DecodingError);
  Json object = parseJson(R"({"a":1,"b":"t"})");
  EXPECT_EQ(requireValue<int>(object, "a"), 1);
  EXPECT_THROW(requireValue<int>(object, "zz"), DecodingError);
  EXPECT_THROW(requireValue<int>(object, "b"), DecodingError);
  EXPECT_EQ(valueOr<int>(object, "zz", 7), 7);
  EXPECT_EQ(optionalValue<std::string>(object, "b"), "t");
  EXPECT_THROW(parseJson("{"), DecodingError);
  // Keys are written sorted; text that is not UTF-8 is refused, not written.
  EXPECT_EQ(dumpCompact(Json{{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})");
  EXPECT_THROW(dumpCompact(Json("\xff")), Json::exception);
}

TEST(JsonTest, NestingDeeperThanTheLimitIsRefusedBeforeParsing) {
  // Builds the given number of openings, a 1, and as many closings. If the opening holds two
  // brackets, as in the mixed row, each step adds two levels: 35,000 steps make 70,000.
  const auto nested = [](std::size_t depth, const char* open, const char* close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // The rows below spell out 512 and 513, so a changed limit stops here instead of failing them
  // one by one.
  ASSERT_EQ(maxJsonDepth, 512u);
  struct Case {
    std::string what;
    std::string text;
    bool accepted;
  };
  // The second accepted row is one array around 511 objects, 512 levels in all. In the string row
  // an escaped quote stands between the brackets and the braces; a scan that took it for the end
  // of the string would count the 600 braces after it. The siblings reach only 1 + 300 = 301
  // levels at a time.
  const Case cases[] = {
      {"arrays at the limit", nested(512, "[", "]"), true},
      {"arrays one deeper", nested(513, "[", "]"), false},
      {"objects at the limit", "[" + nested(511, "{\"a\":", "}") + "]", true},
      {"objects one deeper", nested(513, "{\"k\":", "}"), false},
      {"mixed, 70,000 deep", nested(35000, "{\"k\":[", "]}"), false},
      {"brackets in strings do not count", "[\"" + std::string(600, '[') + "\\\"" + std::string(600, '{') + "\"]", true},
      {"nor in keys", "{\"" + std::string(600, '{') + "\":1}", true},
      {"siblings do not add up", "[" + nested(300, "[", "]") + "," + nested(300, "[", "]") + "]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.accepted) {
      EXPECT_NO_THROW(parseJson(c.text));
    } else {
      EXPECT_THROW(parseJson(c.text), DecodingError);
    }
  }
}

TEST(Base64Test, RoundTripAndRefusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& [plain, encoded] : cases) {
    Bytes bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64Encode(bytes), encoded);
    EXPECT_EQ(base64Decode(encoded), bytes);
  }
  // Wrong length, too much padding, text after a padded group, a character outside the alphabet,
  // and padding in front.
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "=Zm9"}) EXPECT_FALSE(base64Decode(bad)) << bad;
  // Bits after the last byte must be zero: each byte string has one text.
  EXPECT_EQ(base64Decode("QQ=="), (Bytes{'A'}));
  EXPECT_EQ(base64Decode("QUI="), (Bytes{'A', 'B'}));
  for (const char* bad : {"QR==", "QT==", "Q/==", "QUJ=", "QUL=", "Zm9vYh==", "Zm9="}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

TEST(TextTest, TrimCutAndOrder) {
  EXPECT_EQ(trimmed(" \t\u00a0name\u2003\n"), "name");
  EXPECT_EQ(trimmed("   "), "");
  EXPECT_EQ(withoutSpacesAndTabs(" \tname x\t "), "name x");
  EXPECT_EQ(withoutSpacesAndTabs("\u00a0name\n"), "\u00a0name\n");  // only ASCII spaces and tabs go
  EXPECT_EQ(withoutSpacesAndTabs(" \t "), "");
  // The last line break is followed only by blanks and a line separator, so the search goes back
  // to the line before and trims it.
  EXPECT_EQ(lastMeaningfulLine("warning: a\r\n  fatal: b \t\n \u2028\t"), "fatal: b");
  EXPECT_EQ(lastMeaningfulLine("a\u0085b\u2029"), "b");
  EXPECT_EQ(lastMeaningfulLine("ok\n\xff\xfe\n"), "\xff\xfe");  // bytes that are not UTF-8 stay as they are
  EXPECT_EQ(lastMeaningfulLine(" \n\t\r\n"), "");
  // "é" as e + combining acute is one character of three bytes.
  const std::string decomposed = "e\u0301";
  EXPECT_EQ(graphemeCount("a" + decomposed + "b"), 3u);
  EXPECT_EQ(prefixGraphemes("a" + decomposed + "b", 2), "a" + decomposed);
  // The accented character takes three bytes after the one for "a", four in all. With room for
  // three it goes as a whole, rather than leaving a bare "e" without its accent.
  EXPECT_EQ(truncateToUTF8Bytes("a" + decomposed, 3), "a");
  EXPECT_EQ(truncateToUTF8Bytes("ab\xff\xfe", 3), "ab");
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster, 18 bytes
  EXPECT_EQ(truncateToUTF8Bytes("x" + family, 10), "x");
  EXPECT_EQ(truncateToUTF8Bytes("x" + family, 19), "x" + family);
  EXPECT_EQ(uppercased("straße"), "STRASSE");
  EXPECT_EQ(lowercased("ÀB"), "àb");
  EXPECT_EQ(asciiLowercased("ÀB.TAR.GZ\xff"), "Àb.tar.gz\xff");  // other bytes, invalid UTF-8 included, stay

  std::vector<std::string> names = {"file 10", "File 2", "file 1", "apple", "Banana"};
  std::sort(names.begin(), names.end(), FinderOrder{});
  // Runs of digits compare as numbers, so 2 comes before 10, and case does not separate "file"
  // from "File".
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "Banana", "file 1", "File 2", "file 10"}));
  EXPECT_NE(finderCompare("a", "A"), 0);  // total order: ties broken by bytes
  EXPECT_EQ(lossyUTF8("caf\xc3\xa9"), "caf\xc3\xa9");
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one.
  EXPECT_EQ(lossyUTF8("a\xff" "b"), "a\uFFFDb");
  EXPECT_EQ(lossyUTF8("\xe2\x82x"), "\uFFFDx");       // a cut-off sequence is one replacement
  EXPECT_EQ(lossyUTF8("\xc0\xaf"), "\uFFFD\uFFFD");  // an overlong form: one per byte
  EXPECT_EQ(lossyUTF8("tail\xf0\x9f"), "tail\uFFFD");
  EXPECT_FALSE(isValidUTF8("\xc3"));
  EXPECT_TRUE(isValidUTF8("\xc3\xa9"));
}

TEST(TextTest, SplitWhiteSpaceAndHexDigits) {
  const auto atSpaceOrComma = [](char32_t c) { return c == U',' || isWhiteSpace(c); };
  struct Case {
    std::string text;
    std::vector<std::string_view> pieces;
  };
  // Each separator ends a piece, empty ones included, so ",a,," with three separators gives four
  // pieces. The expected pieces are views, compared by content. Bytes that are not valid UTF-8
  // stay inside their piece and never separate.
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b c", {"a", "b", "c"}},
      {",a,,", {"", "a", "", ""}},
      {"a\u00a0b\u3000c\u2028d\u0085e", {"a", "b", "c", "d", "e"}},
      {"a\u200bb", {"a\u200bb"}},  // a zero-width space is not white space
      {"a\xff,b", {"a\xff", "b"}},
      {"a\xc0\xa0" "b", {"a\xc0\xa0" "b"}},  // an overlong form of a space is no separator
      {"a\xe2\x80", {"a\xe2\x80"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, atSpaceOrComma), c.pieces) << c.text;

  for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', char32_t{0x85}, char32_t{0xA0}, char32_t{0x1680},
                     char32_t{0x2000}, char32_t{0x200A}, char32_t{0x2028}, char32_t{0x2029}, char32_t{0x202F},
                     char32_t{0x205F}, char32_t{0x3000}})
    EXPECT_TRUE(isWhiteSpace(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'a', U'_', char32_t{0x200B}, char32_t{0xFEFF}, char32_t{0x180E}, char32_t{0x110000}})
    EXPECT_FALSE(isWhiteSpace(c)) << static_cast<std::uint32_t>(c);

  const std::string digits = "0123456789abcdefABCDEF";
  // The first 16 characters stand at their own value. The capitals follow from index 16, so 6
  // comes off: "A" at 16 is 10 and "F" at 21 is 15.
  for (std::size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(hexDigitValue(digits[i]), i < 16 ? static_cast<int>(i) : static_cast<int>(i) - 6) << digits[i];
  // Mostly the direct neighbours of the three digit ranges, where a comparison that is off by one
  // would show. The last one is negative where char is signed.
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xff'}) EXPECT_EQ(hexDigitValue(c), -1) << c;
}

TEST(JsonTest, StrictNumbersRefuseWhatWouldBeConverted) {
  const Json object = parseJson(
      R"({"int":3,"negative":-4,"bool":true,"fraction":2.5,"whole":2.0,"text":"3","big":4294967296,"huge":18446744073709551615,"null":null})");
  EXPECT_EQ(requireInteger(object, "int"), 3);
  EXPECT_EQ(requireInteger(object, "whole"), 2);
  EXPECT_EQ(requireInteger<int>(object, "negative"), -4);
  EXPECT_EQ(requireInteger(object, "big"), 4294967296);
  EXPECT_EQ(integerOr<int>(object, "missing", 1), 1);
  EXPECT_EQ(integerOr<int>(object, "null", 1), 1);
  EXPECT_EQ(optionalInteger(object, "null"), std::nullopt);
  // Each of these could be converted without complaint: true to 1, 2.5 to 2. "huge" is 2^64 - 1,
  // beyond a signed 64-bit integer, while "big" is 2^32 and fails only when an int is asked for.
  for (const char* key : {"bool", "fraction", "text", "huge"}) {
    EXPECT_THROW(requireInteger(object, key), DecodingError) << key;
  }
  EXPECT_THROW(requireInteger<int>(object, "big"), DecodingError);
  EXPECT_THROW(requireInteger(object, "missing"), DecodingError);
  EXPECT_EQ(optionalNumber(object, "fraction"), 2.5);
  EXPECT_EQ(optionalNumber(object, "int"), 3.0);
  EXPECT_THROW(optionalNumber(object, "bool"), DecodingError);
  EXPECT_THROW(requireObject(parseJson("[]")), DecodingError);
}

TEST(JsonTest, NumbersWithoutAFractionAreIntegersWithinRange) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> asInt64;
    std::optional<int> asInt;
  };
  // The 64-bit edges are uneven: -2^63 is exact as a double, but 2^63 - 1 is not and rounds up to
  // 2^63. A check against the maximum converted to double must therefore exclude that value, or
  // 2^63 would slip through and overflow.
  const Case cases[] = {
      {"1.0", 1, 1},
      {"-0.0", 0, 0},
      {"1e2", 100, 100},
      {"-2147483648.0", -2147483648, -2147483647 - 1},
      {"2147483647.0", 2147483647, 2147483647},
      {"2147483648.0", 2147483648, std::nullopt},
      {"-2147483649.0", -2147483649, std::nullopt},
      {"-9223372036854775808.0", std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {"9223372036854775808.0", std::nullopt, std::nullopt},  // 2^63
      {"1e300", std::nullopt, std::nullopt},
      {"2.5", std::nullopt, std::nullopt},
      {"1.0000001", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Json object = parseJson(std::string(R"({"n":)") + c.text + "}");
    // The argument only picks the integer type to read; its value is never used. Only a
    // DecodingError becomes an empty result, so any other exception still fails the test.
    const auto read = [&](auto fallback) -> std::optional<decltype(fallback)> {
      try {
        return requireInteger<decltype(fallback)>(object, "n");
      } catch (const DecodingError&) {
        return std::nullopt;
      }
    };
    EXPECT_EQ(read(std::int64_t{}), c.asInt64);
    EXPECT_EQ(read(int{}), c.asInt);
  }
}

TEST(TextTest, OutsideTextShownOnOneLine) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t max;
    std::string shown;
  };
  // Each break or tab becomes one space and runs are not merged, hence two spaces for "\r\t". The
  // limit counts grapheme clusters and includes the ellipsis: 5 leaves two on each side, 3 leaves
  // one. At 0 not even the ellipsis is shown.
  const std::vector<Case> cases = {
      {"plain", "report.pdf", 40, "report.pdf"},
      {"line breaks and tabs", "a\nb\r\tc\u2028d", 40, "a b  c d"},
      {"direction overrides dropped", "invoice\u202Efdp.exe", 40, "invoicefdp.exe"},
      {"isolates and marks dropped", "\u2067abc\u2069\u200F", 40, "abc"},
      {"markup stays text", "<b>a&amp;b</b>", 40, "<b>a&amp;b</b>"},
      {"invalid UTF-8", std::string("a\xff") + "b", 40, "a\uFFFDb"},
      {"elided in the middle", "abcdefghij", 5, "ab\u2026ij"},
      {"grapheme clusters kept whole", "e\u0301e\u0301e\u0301e\u0301", 3, "e\u0301\u2026e\u0301"},
      {"nothing left", "abc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(singleLineDisplayText(c.text, c.max), c.shown);
  }
  const std::string longName(400, 'x');
  // An even limit cannot be split equally around the ellipsis, yet all 60 places must be used.
  EXPECT_EQ(graphemeCount(singleLineDisplayText(longName, 60)), 60U);
}
