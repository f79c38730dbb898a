#include "palvex/core/rename/RenameRules.hpp"

#include <unicode/errorcode.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_map>

#include "RenameText.hpp"
#include "palvex/core/rename/RenameDateFormatters.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

// --- ReplaceRule -----------------------------------------------------------------

namespace {

// The text is cut into normalisation segments (a starter and the marks that
// follow it); a match must cover whole segments, so "e" never matches half of
// "é". Each segment is compared by its decomposed, optionally case-folded form.
struct Segments {
  std::vector<icu::UnicodeString> keys;
  std::vector<std::pair<int32_t, int32_t>> ranges;  // [start, end) in the source text
};

icu::UnicodeString matchKey(const icu::UnicodeString& text, const icu::Normalizer2& nfd, bool caseSensitive) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString key = nfd.normalize(text, status);
  if (!caseSensitive) {
    key.foldCase(U_FOLD_CASE_DEFAULT);
    key = nfd.normalize(key, status);
  }
  return U_SUCCESS(status) ? key : text;
}

Segments segment(const icu::UnicodeString& text, const icu::Normalizer2& nfd, bool caseSensitive) {
  Segments out;
  int32_t start = 0;
  const int32_t length = text.length();
  for (int32_t i = 0; i < length;) {
    const UChar32 c = text.char32At(i);
    if (i > start && nfd.hasBoundaryBefore(c)) {
      out.ranges.emplace_back(start, i);
      start = i;
    }
    i += U16_LENGTH(c);
  }
  if (start < length) out.ranges.emplace_back(start, length);
  out.keys.reserve(out.ranges.size());
  for (const auto& [from, to] : out.ranges) {
    // A lone ASCII character is its own decomposition, and its case folding
    // only lowers "A" to "Z": no normaliser needed for most of a file name.
    if (const UChar c = text.charAt(from); to - from == 1 && c < 0x80) {
      out.keys.emplace_back(!caseSensitive && c >= u'A' && c <= u'Z' ? static_cast<UChar>(c - u'A' + u'a') : c);
      continue;
    }
    out.keys.push_back(matchKey(icu::UnicodeString(text, from, to - from), nfd, caseSensitive));
  }
  return out;
}

}  // namespace

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The replacement where the name and the text to find are ASCII: each
// character is a segment of its own and its own decomposition, and folding
// lowers only "A" to "Z", so a match is a run of characters equal (ignoring
// the case of those letters where asked). The replacement must be valid
// UTF-8, as the general path would give it back.
std::string replaceASCII(const std::string& name, std::string_view find, std::string_view with, bool caseSensitive) {
  const auto matchesAt = [&](std::size_t at) {
    for (std::size_t k = 0; k < find.size(); ++k) {
      const char a = name[at + k];
      const char b = find[k];
      if (a != b && (caseSensitive || asciiLower(a) != asciiLower(b))) return false;
    }
    return true;
  };
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = 0; at + find.size() <= name.size();) {
    if (matchesAt(at)) {
      out.append(name, copied, at - copied);
      out.append(with);
      at += find.size();
      copied = at;
    } else {
      ++at;
    }
  }
  if (copied == 0) return name;
  out.append(name, copied, std::string::npos);
  return out;
}

// The replacement of ASCII text in a name that is not ASCII but valid UTF-8,
// done on the UTF-8 bytes: the segments are those of the general path below,
// and as the text to find is ASCII only segments whose key is ASCII can be part
// of a match. Single ASCII characters (most of a name) are their own keys;
// only the other segments go through the normaliser. Gives the same bytes as
// the general path, whose trip through UTF-16 keeps valid UTF-8 as it is.
std::string replaceASCIIInUTF8(const std::string& name, std::string_view wanted, std::string_view with,
                               bool caseSensitive, const icu::Normalizer2& nfd) {
  struct Segment {
    std::size_t start;
    std::size_t end;
    std::string key;  // ASCII; empty with `ascii` false for a key that is not
    bool ascii;
  };
  std::vector<Segment> segments;
  segments.reserve(name.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Every ASCII character starts a segment: it has no decomposition and no
    // combining class.
    if (!segments.empty() && c >= 0x80 && !nfd.hasBoundaryBefore(c)) {
      segments.back().end = static_cast<std::size_t>(i);
      continue;
    }
    segments.push_back(Segment{static_cast<std::size_t>(at), static_cast<std::size_t>(i), {}, true});
  }
  for (Segment& segment : segments) {
    const std::size_t size = segment.end - segment.start;
    if (const char c = name[segment.start]; size == 1) {
      segment.key.assign(1, caseSensitive ? c : asciiLower(c));
      continue;
    }
    const icu::UnicodeString key = matchKey(toUnicode(std::string_view(name).substr(segment.start, size)), nfd,
                                            caseSensitive);
    for (int32_t k = 0; k < key.length() && segment.ascii; ++k) {
      if (key.charAt(k) >= 0x80) segment.ascii = false;
      segment.key.push_back(static_cast<char>(key.charAt(k)));
    }
  }
  std::string out;
  std::size_t copied = 0;  // name before this byte is in out
  bool anyMatch = false;
  std::size_t i = 0;
  while (i < segments.size()) {
    std::size_t spelled = 0;
    std::size_t end = i;
    bool matched = false;
    while (end < segments.size()) {
      const Segment& segment = segments[end];
      ++end;
      if (!segment.ascii || segment.key.size() > wanted.size() - spelled ||
          wanted.compare(spelled, segment.key.size(), segment.key) != 0) {
        break;
      }
      spelled += segment.key.size();
      if (spelled == wanted.size()) {
        matched = true;
        break;
      }
    }
    if (matched) {
      out.append(name, copied, segments[i].start - copied);
      out.append(with);
      copied = segments[end - 1].end;
      anyMatch = true;
      i = end;
    } else {
      ++i;
    }
  }
  if (!anyMatch) return name;
  out.append(name, copied, std::string::npos);
  return out;
}

}  // namespace

std::string ReplaceRule::apply(const RenameInput& input) const {
  if (find.empty()) return input.baseName;
  if (rename_detail::isASCII(find) && rename_detail::isASCII(input.baseName) && isValidUTF8(replacement)) {
    return replaceASCII(input.baseName, find, replacement, caseSensitive);
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return input.baseName;

  if (rename_detail::isASCII(find) && isValidUTF8(input.baseName) && isValidUTF8(replacement)) {
    // Text to find in ASCII is its own decomposition, and folding lowers only
    // "A" to "Z": its key needs no normaliser.
    return replaceASCIIInUTF8(input.baseName, caseSensitive ? find : asciiLowercased(find), replacement,
                              caseSensitive, *nfd);
  }

  const icu::UnicodeString text = toUnicode(input.baseName);
  const icu::UnicodeString wanted = matchKey(toUnicode(find), *nfd, caseSensitive);
  if (wanted.isEmpty()) return input.baseName;
  const Segments segments = segment(text, *nfd, caseSensitive);
  const icu::UnicodeString with = toUnicode(replacement);

  icu::UnicodeString result;
  int32_t copied = 0;  // text before this offset is in result
  bool anyMatch = false;
  std::size_t i = 0;
  while (i < segments.keys.size()) {
    // Does a run of whole segments starting at i spell `wanted`? Each key is
    // compared in place with the part of `wanted` it would have to spell.
    int32_t spelled = 0;
    std::size_t end = i;
    bool matched = false;
    while (end < segments.keys.size()) {
      const icu::UnicodeString& key = segments.keys[end];
      ++end;
      if (key.length() > wanted.length() - spelled || wanted.compare(spelled, key.length(), key) != 0) break;
      spelled += key.length();
      if (spelled == wanted.length()) {
        matched = true;
        break;
      }
    }
    if (matched) {
      // The segments are contiguous: the text before this match and after
      // the last one goes over in one piece.
      const int32_t from = segments.ranges[i].first;
      result.append(text, copied, from - copied);
      result.append(with);
      copied = segments.ranges[end - 1].second;
      anyMatch = true;
      i = end;
    } else {
      ++i;
    }
  }
  // Nothing matched: the name as it came (valid UTF-8, so the round trip
  // through UTF-16 would give it back unchanged).
  if (!anyMatch && isValidUTF8(input.baseName)) return input.baseName;
  result.append(text, copied, text.length() - copied);
  return toUTF8(result);
}

// --- PrefixRule, SuffixRule ----------------------------------------------------------

std::string PrefixRule::apply(const RenameInput& input) const { return text + input.baseName; }

std::string SuffixRule::apply(const RenameInput& input) const { return input.baseName + text; }

// --- SequenceRule ----------------------------------------------------------------

std::string SequenceRule::apply(const RenameInput& input) const {
  return tryApply(input).value_or(input.baseName);
}

std::optional<std::string> SequenceRule::tryApply(const RenameInput& input) const {
  std::int64_t number = 0;
  std::int64_t largest = 0;
  const std::int64_t lastIndex = input.count > 0 ? input.count - 1 : 0;
  if (__builtin_add_overflow(start, input.index, &number)) return std::nullopt;
  if (__builtin_add_overflow(start, lastIndex, &largest)) return std::nullopt;

  const std::string numberText = std::to_string(number);
  const std::size_t width = std::max(static_cast<std::size_t>(std::clamp<std::int64_t>(padding, 0, maxPadding)),
                                     std::to_string(largest).size());
  std::string out = baseName.empty() ? input.baseName : baseName;
  out.push_back('_');
  if (width > numberText.size()) out.append(width - numberText.size(), '0');
  out.append(numberText);
  return out;
}

// --- DateRule ----------------------------------------------------------------------

std::string DateRule::apply(const RenameInput& input) const {
  Date date = now;
  if (source == DateSource::modified) date = input.modificationDate.value_or(now);
  if (source == DateSource::created) date = input.creationDate.value_or(now);

  std::optional<RenameDateFormatters> ownFormatters;
  RenameDateFormatters& formatters = input.dateFormatters ? *input.dateFormatters : ownFormatters.emplace();
  const auto dateText = formatters.format(format.empty() ? std::string_view("yyyy-MM-dd") : std::string_view(format),
                                          "en_US_POSIX", date);
  if (!dateText) return input.baseName;

  return position == DatePosition::prefix ? *dateText + separator + input.baseName
                                          : input.baseName + separator + *dateText;
}

// --- RegexRule -------------------------------------------------------------------------

struct RegexRule::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;  // none when the pattern is empty or invalid
  std::optional<std::string> error;
  icu::UnicodeString replacement;
};

RegexRule::RegexRule(std::string pattern, std::string replacementTemplate)
    : pattern_(std::move(pattern)), template_(std::move(replacementTemplate)) {
  auto compiled = std::make_shared<Compiled>();
  compiled->replacement = toUnicode(template_);
  if (!pattern_.empty()) {
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> made(icu::RegexPattern::compile(toUnicode(pattern_), 0, where, status));
    if (U_SUCCESS(status) && made) {
      compiled->pattern = std::move(made);
    } else {
      compiled->error = std::string(u_errorName(status)) + " at offset " + std::to_string(where.offset);
    }
  }
  compiled_ = std::move(compiled);
}

bool RegexRule::isValid() const { return compiled_->pattern != nullptr; }

std::optional<std::string> RegexRule::compileError() const { return compiled_->error; }

std::string RegexRule::apply(const RenameInput& input) const { return tryApply(input).value_or(input.baseName); }

struct RenameRegexMatchers::Impl {
  struct Kept {
    std::shared_ptr<const void> owner;  // keeps the pattern alive as long as its matcher
    std::unique_ptr<icu::RegexMatcher> matcher;
    // The name the matcher is pointed at: it reads the text in place, so the
    // text lives beside it rather than in the caller's frame.
    icu::UnicodeString text;
  };
  std::unordered_map<const icu::RegexPattern*, Kept> kept;
};

RenameRegexMatchers::RenameRegexMatchers() : impl_(std::make_unique<Impl>()) {}

RenameRegexMatchers::~RenameRegexMatchers() = default;

std::optional<std::string> RegexRule::tryApply(const RenameInput& input) const {
  if (!compiled_->pattern) return input.baseName;
  UErrorCode status = U_ZERO_ERROR;
  // A pattern is immutable and may hand out matchers on several threads at
  // once; a matcher belongs to one run, and is set back to the start of its
  // new text (time spent included) whenever it is pointed at another name.
  std::unique_ptr<icu::RegexMatcher> own;
  icu::UnicodeString ownText;
  icu::RegexMatcher* matcher = nullptr;
  if (input.regexMatchers) {
    auto& all = input.regexMatchers->impl_->kept;
    auto found = all.find(compiled_->pattern.get());
    if (found == all.end()) {
      std::unique_ptr<icu::RegexMatcher> made(compiled_->pattern->matcher(status));
      if (made) made->setTimeLimit(matchTimeLimit, status);
      if (U_FAILURE(status) || !made) return std::nullopt;
      found = all.emplace(compiled_->pattern.get(), RenameRegexMatchers::Impl::Kept{compiled_, std::move(made), {}}).first;
    }
    auto& kept = found->second;
    kept.text = toUnicode(input.baseName);
    matcher = &kept.matcher->reset(kept.text);
  } else {
    ownText = toUnicode(input.baseName);
    own.reset(compiled_->pattern->matcher(ownText, status));
    if (U_FAILURE(status) || !own) return std::nullopt;
    own->setTimeLimit(matchTimeLimit, status);
    matcher = own.get();
  }
  // Not replaceAll: it drops the error of a match that ran out of time and
  // reports the text as if nothing had matched.
  icu::UnicodeString result;
  while (U_SUCCESS(status) && matcher->find(status)) {
    matcher->appendReplacement(result, compiled_->replacement, status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  matcher->appendTail(result);
  return toUTF8(result);
}

// --- CaseRule -------------------------------------------------------------------------------

std::string CaseRule::apply(const RenameInput& input) const {
  switch (style) {
    case CaseStyle::lowercase:
    case CaseStyle::uppercase:
      if (rename_detail::isASCII(input.baseName)) {
        // The default mappings change only the 26 letters of ASCII text.
        std::string out = input.baseName;
        const bool lower = style == CaseStyle::lowercase;
        for (char& c : out) {
          if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
      }
      return style == CaseStyle::lowercase ? lowercased(input.baseName) : uppercased(input.baseName);
    case CaseStyle::capitalized: {
      icu::UnicodeString text = toUnicode(input.baseName);
      text.toTitle(nullptr, icu::Locale::getRoot());  // word breaks of the root locale
      return toUTF8(text);
    }
  }
  return input.baseName;
}

// --- RemoveCharactersRule ---------------------------------------------------------------------

std::string RemoveCharactersRule::apply(const RenameInput& input) const {
  if (characters.empty()) return input.baseName;
  std::set<UChar32> removed;
  {
    const auto* bytes = reinterpret_cast<const uint8_t*>(characters.data());
    const int32_t length = static_cast<int32_t>(characters.size());
    for (int32_t i = 0; i < length;) {
      UChar32 c;
      U8_NEXT(bytes, i, length, c);
      if (c >= 0) removed.insert(c);
    }
  }
  const std::string& name = input.baseName;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const int32_t length = static_cast<int32_t>(name.size());
  std::string out;
  out.reserve(name.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Bytes that are not UTF-8 are never in the set and stay as they are.
    if (c < 0 || !removed.contains(c)) out.append(name, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  return out;
}

}  // namespace palvex
