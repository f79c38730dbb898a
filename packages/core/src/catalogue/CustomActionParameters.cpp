/*
 * Turns comment lines of a script into typed parameters and fits raw values to them. parse cuts
 * the script into lines, keeps the '#' lines that open with the marker and hands the rest of each
 * to parseDeclaration, which reads key, quoted title, kind word, spec and an optional default in
 * that order. A refused or repeated line ends up in the problems with its line number, so a bad
 * declaration does not stop the others. The default passes through normalized, the same path that
 * later cleans user values. The reading helpers work on views into the caller's text; strings are
 * copied when a parameter or problem is built.
 */
#include "palvex/core/catalogue/CustomActionParameters.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// --- character classes over UTF-8 -----------------------------------------

bool isNewline(char32_t c) {
  // The range takes in LF, VT, FF and CR; the rest are NEL and the Unicode line and paragraph
  // separators.
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Unicode space separators (general category Zs) and the tab.
bool isWhitespace(char32_t c) {
  // The range ends at U+200A, so the zero width space U+200B is not trimmed. Line ends are left to
  // isNewline.
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the character at `pos`; bytes that start no valid sequence count as
// one character of their own (never white space).
char32_t decodeAt(std::string_view s, std::size_t pos, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  length = 1;
  if (b0 < 0x80) return b0;
  // The count of continuation bytes that must follow. C0 and C1 are left out because they could
  // only start overlong forms. For E2 80 A8, need is 2, the lead byte gives 0x2, and the loop
  // builds 0x80 and then 0x2028.
  std::size_t need = (b0 >= 0xC2 && b0 <= 0xDF) ? 1 : (b0 >= 0xE0 && b0 <= 0xEF) ? 2 : (b0 >= 0xF0 && b0 <= 0xF4) ? 3 : 0;
  // pos + need is the index of the last byte, so a sequence cut off by the end of the text is
  // refused before it is read.
  if (need == 0 || pos + need >= s.size()) return 0xFFFD;
  char32_t c = b0 & (0x3F >> need);
  for (std::size_t i = 1; i <= need; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if ((need == 2 && c < 0x800) || (need == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
    return 0xFFFD;
  // Set only on success. Each failure above leaves length at 1, so callers' loops still move
  // forward on malformed bytes.
  length = need + 1;
  return c;
}

// Returns a view into s with matching characters cut from both ends; a text made up of them comes
// back empty. The front pass decodes forwards, while the back pass must first find where the last
// character starts.
template <typename Predicate>
std::string_view trimIf(std::string_view s, Predicate isTrimmed) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t length = 0;
    char32_t c = decodeAt(s, start, length);
    if (!isTrimmed(c)) break;
    start += length;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Find the start of the last character: step back over continuation bytes.
    std::size_t last = end - 1;
    while (last > start && end - last < 4 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) --last;
    std::size_t length = 0;
    char32_t c = decodeAt(s, last, length);
    // The step back may land on a character that ends earlier. With 'a' followed by a stray 0x80,
    // last reaches 'a' with length 1 and misses the end, so the stray byte is judged alone and
    // kept.
    if (last + length != end) {
      last = end - 1;  // not a whole sequence: the last byte alone
      c = 0xFFFD;
    }
    if (!isTrimmed(c)) break;
    end = last;
  }
  return s.substr(start, end - start);
}

std::string_view trimWhitespace(std::string_view s) { return trimIf(s, isWhitespace); }
// For raw values, which may carry line ends. Declarations are cut from single lines, so
// trimWhitespace is enough there.
std::string_view trimWhitespaceAndNewlines(std::string_view s) {
  return trimIf(s, [](char32_t c) { return isWhitespace(c) || isNewline(c); });
}

// Splits at every newline character; a CR LF pair gives an empty line between.
std::vector<std::string_view> splitLines(std::string_view script) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < script.size()) {
    std::size_t length = 0;
    char32_t c = decodeAt(script, pos, length);
    if (isNewline(c)) {
      lines.push_back(script.substr(start, pos - start));
      start = pos + length;
    }
    pos += length;
  }
  // The last line needs no newline, and an empty script gives one empty line.
  lines.push_back(script.substr(start));
  return lines;
}

// Reads the whole text as a double in the C locale (sign, fraction, exponent,
// hexadecimal forms, inf and nan words); no surrounding white space.
std::optional<double> readDouble(std::string_view text) {
  // strtod_l would skip leading white space by itself, so it has to be refused beforehand.
  if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')) return std::nullopt;
  // Created once and kept for the life of the process. With a fixed C locale, the decimal point
  // stays '.' whatever locale the process has set.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  // The C function needs a terminating zero, which a view does not promise.
  std::string copy(text);
  if (copy.find('\0') != std::string::npos) return std::nullopt;
  char* end = nullptr;
  double value = strtod_l(copy.c_str(), &end, cLocale);
  // The number must use up the whole text: "12px" stops at 'p' and is refused.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

// For values, as opposed to range limits, which parseNumber reads with readDouble. "inf" and the
// overflowing "1e999" both read as infinity and are refused here.
std::optional<double> readFinite(std::string_view text) {
  auto value = readDouble(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Skips spaces (U+0020 only) and takes the run of characters up to the next
// space or tab.
std::optional<std::string_view> takeWord(std::string_view& rest) {
  std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) start = rest.size();
  rest.remove_prefix(start);
  std::size_t end = rest.find_first_of(" \t");
  if (end == std::string_view::npos) end = rest.size();
  // A tab right after the skipped spaces gives an empty run, so a tab cannot stand between two
  // words. The spaces are already gone from rest even when this fails.
  if (end == 0) return std::nullopt;
  std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

bool isASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The key becomes the tail of an environment variable name, so it is held to ASCII letters, digits
// and '_', with no digit in front.
bool isValidKey(std::string_view key) {
  if (key.empty() || !(isASCIILetter(key.front()) || key.front() == '_')) return false;
  for (char c : key)
    if (!(isASCIILetter(c) || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

void removeLeadingSpaces(std::string_view& rest) {
  std::size_t start = rest.find_first_not_of(' ');
  rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
}

// Gives one part more than there are separators, empty ones included. Matches are taken from the
// left without overlap, so "0....5" split at "..." gives "0" and ".5".
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t found = text.find(separator, start);
    if (found == std::string_view::npos) break;
    parts.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

// "value:label" → at most two parts, split at the first colon that follows a
// non-empty part; empty parts are dropped (":a" → {"a"}, "a:" → {"a"},
// "a::b" → {"a", ":b"}).
std::vector<std::string_view> splitOption(std::string_view piece) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] != ':') continue;
    if (i > start) {
      parts.push_back(piece.substr(start, i - start));
      start = i + 1;
      break;
    }
    // A colon with nothing before it separates nothing, so the part starts after it.
    start = i + 1;
  }
  if (start < piece.size()) parts.push_back(piece.substr(start));
  return parts;
}

std::optional<CustomActionParameter::Kind> parseChoice(std::string_view spec) {
  CustomActionParameter::Choice choice;
  for (std::string_view raw : split(spec, "|")) {
    std::string_view piece = trimWhitespace(raw);
    // Stray bars do no harm: "a||b" gives two options.
    if (piece.empty()) continue;
    auto parts = splitOption(piece);
    // A piece of colons alone names no value: the declaration is refused.
    if (parts.empty()) return std::nullopt;
    std::string value(trimWhitespace(parts[0]));
    std::string label = parts.size() > 1 ? std::string(trimWhitespace(parts[1])) : std::string();
    // An option without a label shows its value, so "png" becomes value "png" with label "png".
    if (label.empty()) label = value;
    // Values must be unique because normalized finds an option by its value. One repeat refuses
    // the whole declaration; equal labels are allowed.
    for (const auto& option : choice.options)
      if (option.value == value) return std::nullopt;
    choice.options.push_back({std::move(value), std::move(label)});
  }
  if (choice.options.empty()) return std::nullopt;
  return choice;
}

std::optional<CustomActionParameter::Kind> parseNumber(std::string_view spec) {
  // No spec means a number without limits.
  if (spec.empty()) return CustomActionParameter::Number{};
  auto parts = split(spec, "...");
  if (parts.size() != 2) return std::nullopt;
  auto lower = readDouble(trimWhitespace(parts[0]));
  auto upper = readDouble(trimWhitespace(parts[1]));
  // Written as a negated >= so that a NaN limit is refused along with a reversed range. Equal
  // limits pass.
  if (!lower || !upper || !(*upper >= *lower)) return std::nullopt;
  return CustomActionParameter::Number{CustomActionParameter::Range{*lower, *upper}};
}

bool isTrueWord(const std::string& word) { return word == "true" || word == "1" || word == "yes" || word == "on"; }
bool isFalseWord(const std::string& word) { return word == "false" || word == "0" || word == "no" || word == "off"; }

}  // namespace

// --- CustomActionParameter ---------------------------------------------------

std::string CustomActionParameter::normalized(const std::optional<std::string>& raw) const {
  std::optional<std::string_view> cleaned;
  if (raw) cleaned = trimWhitespaceAndNewlines(*raw);

  if (const auto* choice = std::get_if<Choice>(&kind)) {
    const auto isOption = [&](std::string_view value) {
      for (const auto& option : choice->options)
        if (option.value == value) return true;
      return false;
    };
    // Falls back in steps: the given value, then the default, then the first option. Matching is
    // exact, so letter case counts.
    if (cleaned && isOption(*cleaned)) return std::string(*cleaned);
    if (isOption(defaultValue)) return defaultValue;
    return choice->options.empty() ? std::string() : choice->options.front().value;
  }
  if (const auto* number = std::get_if<Number>(&kind)) {
    const auto clamp = [&](double value) {
      // With the range 0...10, 12 becomes 10 and -3 becomes 0. The default goes through the same
      // clamp.
      if (number->range) {
        if (value < number->range->lower) return number->range->lower;
        if (value > number->range->upper) return number->range->upper;
      }
      return value;
    };
    if (cleaned)
      if (auto value = readFinite(*cleaned)) return format(clamp(*value));
    if (auto value = readFinite(defaultValue)) return format(clamp(*value));
    // Reached when neither the given value nor the default is a finite number.
    if (number->range) return format(number->range->lower);
    return format(0);
  }
  // Text is handed back untrimmed. An empty string counts as given, so the default applies only
  // when raw is absent.
  if (std::holds_alternative<Text>(kind)) return raw ? *raw : defaultValue;

  // Toggle.
  if (cleaned) {
    // "YES" gives "true"; a word in neither list falls through to the default.
    std::string word = lowercased(*cleaned);
    if (isTrueWord(word)) return "true";
    if (isFalseWord(word)) return "false";
  }
  return isTrueWord(lowercased(defaultValue)) ? "true" : "false";
}

std::string CustomActionParameter::format(double number) {
  // Whole numbers lose their fraction, so 3.0 gives "3". The bound also keeps the cast within the
  // range of int64_t.
  if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 1e15)
    return std::to_string(static_cast<std::int64_t>(number));  // -0.0 becomes "0"
  char buffer[64];
  // Writes the shortest text that reads back as the same double, independent of locale. That takes
  // at most 24 characters, so the buffer cannot run out and the error code needs no check.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

std::string CustomActionParameter::environmentName() const {
  std::string name = "PALVEX_PARAM_";
  // Only a to z change, so "max_size" gives "PALVEX_PARAM_MAX_SIZE".
  for (char c : key) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

// --- parsing ----------------------------------------------------------------

namespace CustomActionParameters {

std::optional<CustomActionParameter> parseDeclaration(std::string_view text) {
  // For size "Max size" number 1...100 = 50, the steps below give key "size", title "Max size",
  // word "number", spec "1...100" and default "50". Each step consumes its part from the front of
  // rest, so their order is fixed.
  std::string_view rest = trimWhitespace(text);

  auto key = takeWord(rest);
  if (!key || !isValidKey(*key)) return std::nullopt;

  removeLeadingSpaces(rest);
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  // There is no escape for a quote, so a title cannot contain one.
  std::size_t close = rest.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view title = rest.substr(1, close - 1);
  rest.remove_prefix(close + 1);
  removeLeadingSpaces(rest);

  auto kindWord = takeWord(rest);
  if (!kindWord) return std::nullopt;
  std::string word = lowercased(*kindWord);

  std::string_view spec;
  std::optional<std::string_view> defaultText;
  // Searched only after the title and kind are consumed, so a '=' in the title does not count. The
  // first one splits, which lets a default contain '=' but not a spec.
  if (std::size_t equals = rest.find('='); equals != std::string_view::npos) {
    spec = trimWhitespace(rest.substr(0, equals));
    defaultText = trimWhitespace(rest.substr(equals + 1));
  } else {
    spec = trimWhitespace(rest);
  }

  // Stays empty for an unknown word, for a refused spec, and for a text or toggle that carries a
  // spec.
  std::optional<CustomActionParameter::Kind> kind;
  if (word == "choice")
    kind = parseChoice(spec);
  else if (word == "number")
    kind = parseNumber(spec);
  else if (word == "text" && spec.empty())
    kind = CustomActionParameter::Text{};
  else if (word == "toggle" && spec.empty())
    kind = CustomActionParameter::Toggle{};
  if (!kind) return std::nullopt;

  // A blank title falls back to the key; any other is kept with its inner spaces as written.
  CustomActionParameter parameter{
      std::string(*key),
      trimWhitespace(title).empty() ? std::string(*key) : std::string(title),
      std::move(*kind),
      defaultText ? std::string(*defaultText) : std::string(),
  };
  // normalized sees the raw default in defaultValue before this result replaces it. With 1...100,
  // a default of 500 is stored as "100" and a missing one as "1".
  parameter.defaultValue =
      parameter.normalized(defaultText ? std::optional<std::string>(std::string(*defaultText)) : std::nullopt);
  return parameter;
}

ParseResult parse(std::string_view script) {
  ParseResult result;
  int number = 0;
  for (std::string_view raw : splitLines(script)) {
    // Counts the pieces of splitLines from 1, so a CR LF pair raises it by two.
    ++number;
    std::string_view line = trimWhitespace(raw);
    if (line.empty() || line.front() != '#') continue;
    // Any number of leading '#' is accepted; a line of nothing else leaves an empty body.
    std::string_view body = line.substr(line.find_first_not_of('#') == std::string_view::npos
                                            ? line.size()
                                            : line.find_first_not_of('#'));
    body = trimWhitespace(body);
    // The marker must be the whole body or be followed by a space, so a longer word that begins
    // with it is ignored. A bare marker passes, and parseDeclaration then refuses its empty text,
    // which lists it as a problem.
    if (!(body == marker || (body.starts_with(marker) && body.size() > marker.size() && body[marker.size()] == ' ')))
      continue;

    auto parameter = parseDeclaration(body.substr(marker.size()));
    // A script reads its values from environment variables, whose names
    // upper-case the key: "n" and "N" would share one variable and one value
    // would be lost, so the later of the two counts as a repeat.
    bool repeated = false;
    if (parameter)
      for (const auto& accepted : result.parameters)
        if (accepted.environmentName() == parameter->environmentName()) repeated = true;
    if (parameter && !repeated)
      result.parameters.push_back(std::move(*parameter));
    else
      result.problems.push_back({number, std::string(line)});
  }
  return result;
}

}  // namespace CustomActionParameters

}  // namespace palvex
