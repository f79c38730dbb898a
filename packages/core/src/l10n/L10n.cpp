/*
 * Looks up user texts by key and fills their placeholders. Lookups share one map, built on first
 * use from the areas that allAreas lists; formatWith fetches a pattern through string and passes
 * it to fillPlaceholders, which picks plural forms to fit a count. An unknown key comes back as
 * its own text, so a missing entry shows on screen as its key. In test mode string and formatWith
 * answer with the key instead.
 */
#include "palvex/core/l10n/L10n.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "Texts.hpp"

namespace palvex {

namespace {

// Read and written with relaxed order: the flag stands alone, and no other data is published
// through it.
std::atomic<bool> testMode{false};

// The map stores views and copies no characters, so the strings behind the areas must live as long
// as the program. The static initialiser runs once, even when several threads call first.
const std::unordered_map<std::string_view, std::string_view>& table() {
  static const std::unordered_map<std::string_view, std::string_view> map = [] {
    std::unordered_map<std::string_view, std::string_view> made;
    for (auto area : l10n::allAreas()) {
      for (const auto& entry : area) made.emplace(entry.key, entry.text);  // the first definition wins
    }
    return made;
  }();
  return map;
}

std::string integerText(long long value) { return fmt::format("{}", value); }

std::string decimalText(double value, int precision) {
  // Spelled out before fmt sees them, so a NaN reads "nan" whatever its sign bit.
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  return fmt::format("{:.{}f}", value, precision);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The plural category ICU's rules give `count` in the language of the text
// table (English): "one" or "other"; "other" when the rules cannot be had.
std::string pluralCategory(double count) {
  // forLocale hands over ownership; the object is kept for the life of the program and reused by
  // each call.
  static const icu::PluralRules* rules = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::PluralRules* made = icu::PluralRules::forLocale(icu::Locale::getEnglish(), status);
    if (U_FAILURE(status)) {
      delete made;
      return static_cast<icu::PluralRules*>(nullptr);
    }
    return made;
  }();
  if (rules == nullptr) return "other";
  std::string category;
  rules->select(count).toUTF8String(category);
  return category;
}

// The form of a plural block "%{one:image|other:images}" for `category`:
// the one named so, else "other", else the first; the block's own text when
// it names no form at all.
std::string_view pluralForm(std::string_view block, const std::string& category) {
  std::optional<std::string_view> other;
  std::optional<std::string_view> first;
  size_t start = 0;
  // With "one:item|other:items" and category "one" the first round returns "item". After the last
  // form, end equals the size, so start moves past it and the loop stops.
  while (start <= block.size()) {
    size_t end = block.find('|', start);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view form = block.substr(start, end - start);
    const size_t colon = form.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = form.substr(0, colon);
      const std::string_view text = form.substr(colon + 1);
      if (name == category) return text;
      if (name == "other") other = text;
      if (!first) first = text;
    }
    start = end + 1;
  }
  if (other) return *other;
  if (first) return *first;
  return block;
}

}  // namespace

std::string L10nArgument::text() const {
  if (auto text = std::get_if<std::string>(&value_)) return *text;
  if (auto number = std::get_if<long long>(&value_)) return integerText(*number);
  const double number = std::get<double>(value_);
  if (!std::isfinite(number)) return decimalText(number, 0);
  // The shortest digits that read back as the same double, so 29.97 stays "29.97" without padding
  // zeros.
  return fmt::format("{}", number);
}

bool L10nArgument::isInteger() const { return std::holds_alternative<long long>(value_); }

long long L10nArgument::integer() const {
  if (auto number = std::get_if<long long>(&value_)) return *number;
  if (auto number = std::get_if<double>(&value_)) {
    // Casting a double outside the range of long long is undefined, so values from 9.2e18 up, in
    // either sign, and non-finite ones become 0. Others lose their fraction: 2.9 gives 2.
    if (!std::isfinite(*number) || std::fabs(*number) >= 9.2e18) return 0;
    return static_cast<long long>(*number);
  }
  return 0;
}

double L10nArgument::decimal() const {
  if (auto number = std::get_if<double>(&value_)) return *number;
  if (auto number = std::get_if<long long>(&value_)) return static_cast<double>(*number);
  return 0;
}

std::string L10n::string(std::string_view key) {
  if (isTestMode()) return std::string(key);
  const auto& map = table();
  auto it = map.find(key);
  if (it == map.end()) return std::string(key);
  return std::string(it->second);
}

// Ignores test mode, and counts an entry with an empty text as absent although string would return
// that empty text.
bool L10n::hasKey(std::string_view key) {
  const auto& map = table();
  auto it = map.find(key);
  return it != map.end() && !it->second.empty();
}

// In test mode the arguments follow the key, so "progress.completed %lld %lld" with 3 and 8 gives
// "progress.completed %lld %lld(3, 8)". Otherwise an unknown key serves as the pattern itself and
// still gets its placeholders filled.
std::string L10n::formatWith(std::string_view key, std::span<const L10nArgument> arguments) {
  if (isTestMode()) {
    std::string out(key);
    if (arguments.empty()) return out;
    out.push_back('(');
    for (size_t i = 0; i < arguments.size(); ++i) {
      if (i) out.append(", ");
      out.append(arguments[i].text());
    }
    out.push_back(')');
    return out;
  }
  return fillPlaceholders(string(key), arguments);
}

// Goes through the pattern once and never scans inserted text again, so a % in a file name stays
// as it is.
std::string L10n::fillPlaceholders(std::string_view pattern, std::span<const L10nArgument> arguments) {
  std::string out;
  out.reserve(pattern.size() + 16);
  size_t nextArgument = 0;
  // The integer filled last: a plural block agrees with it.
  std::optional<long long> lastCount;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
      // The first closing brace ends the block, so a form cannot contain one.
      const size_t close = pattern.find('}', i + 2);
      if (close == std::string_view::npos) {  // no end: kept as written
        out.append(pattern.substr(i));
        break;
      }
      // Without a count before it (a dash for a value not known) it takes
      // the "other" form.
      const std::string_view block = pattern.substr(i + 2, close - i - 2);
      out.append(pluralForm(block, lastCount ? pluralCategory(static_cast<double>(*lastCount)) : "other"));
      i = close + 1;
      continue;
    }
    // %[n$][.p](@|d|i|u|f|ld|lld|lu|llu|lf)
    size_t j = i + 1;
    std::optional<size_t> position;
    size_t digitsEnd = j;
    while (digitsEnd < pattern.size() && isDigit(pattern[digitsEnd]) && digitsEnd - j < 3) ++digitsEnd;
    // Digits count as a position only with a $ after them. In "%5d" they are not consumed, so "%5"
    // is kept as written and "d" follows as plain text. The limit of three digits keeps stoul in
    // range.
    if (digitsEnd > j && digitsEnd < pattern.size() && pattern[digitsEnd] == '$') {
      position = std::stoul(std::string(pattern.substr(j, digitsEnd - j)));
      j = digitsEnd + 1;
    }
    std::optional<int> precision;
    if (j < pattern.size() && pattern[j] == '.') {
      size_t k = j + 1;
      while (k < pattern.size() && isDigit(pattern[k]) && k - j <= 2) ++k;
      // At most two digits are read; a dot without digits means 0, while no dot at all leaves the
      // default of 6 used below.
      precision = k > j + 1 ? std::stoi(std::string(pattern.substr(j + 1, k - j - 1))) : 0;
      j = k;
    }
    while (j < pattern.size() && (pattern[j] == 'l' || pattern[j] == 'h' || pattern[j] == 'q')) ++j;
    if (j >= pattern.size()) {
      out.append(pattern.substr(i));
      break;
    }
    const char conversion = pattern[j];
    const bool known = conversion == '@' || conversion == 'd' || conversion == 'i' || conversion == 'u' ||
                       conversion == 'f';
    // Positions count from 1, so %2$@ reads arguments[1]. Position 0 becomes arguments.size(),
    // which the next check rejects, instead of wrapping around in 0 - 1.
    const size_t index = position ? (*position == 0 ? arguments.size() : *position - 1) : nextArgument;
    if (!known || index >= arguments.size()) {
      out.append(pattern.substr(i, j + 1 - i));  // kept as written
      i = j + 1;
      if (known && !position) ++nextArgument;
      continue;
    }
    const L10nArgument& argument = arguments[index];
    if (!position) ++nextArgument;
    switch (conversion) {
      case '@':
        out.append(argument.text());
        // An integer given to %@ also sets the count for a later plural block; a string leaves the
        // earlier count in place.
        if (argument.isInteger()) lastCount = argument.integer();
        break;
      case 'f': out.append(decimalText(argument.decimal(), precision.value_or(6))); break;
      default:
        out.append(integerText(argument.integer()));
        lastCount = argument.integer();
        break;
    }
    i = j + 1;
  }
  return out;
}

std::string L10n::fileKindName(FileKind kind) { return string("fileKind." + std::string(rawValue(kind))); }

std::string L10n::sceneTitle(const MenuScene& scene) {
  if (scene.isBackground()) return string("scene.background");
  if (scene.isFolder()) return string("scene.folder");
  // The dereference needs a file kind to be set for a scene that is neither background nor folder.
  return fileKindName(*scene.fileKind());
}

std::string L10n::groupTitle(MenuGroup group, const MenuScene& scene) {
  // In a file scene the typed group is headed by the short name of the file kind; elsewhere it has
  // its own group title.
  if (group == MenuGroup::typed && scene.isFile()) {
    return string("fileKind.short." + std::string(rawValue(*scene.fileKind())));
  }
  return string("group." + std::string(rawValue(group)));
}

void L10n::setTestMode(bool enabled) { testMode.store(enabled, std::memory_order_relaxed); }

bool L10n::isTestMode() { return testMode.load(std::memory_order_relaxed); }

// Reads the areas and not the map, so a key defined twice appears twice.
std::vector<std::string_view> L10n::definedKeys() {
  std::vector<std::string_view> keys;
  for (auto area : l10n::allAreas()) {
    for (const auto& entry : area) keys.push_back(entry.key);
  }
  return keys;
}

}  // namespace palvex
