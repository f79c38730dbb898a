/*
 * Handles UTF-8 text at three levels: bytes, code points and grapheme clusters, with ICU doing the
 * decoding, segmentation, case mapping and collation. Functions that return string_view point into
 * the caller's text, which must outlive them; those that return std::string own their result.
 * Counting, splitting and cutting by grapheme go through one visitor that reports the byte offset
 * where each cluster ends. Display cleaning builds on this: malformed bytes are replaced, code
 * points are filtered one by one, and the result is then shortened by clusters.
 */
#include "palvex/support/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <mutex>

namespace palvex {

bool isValidUTF8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT moves i past what it read and sets c negative for an ill-formed sequence.
    if (c < 0) return false;
  }
  return true;
}

std::string lossyUTF8(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t length = static_cast<int32_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size() + 8);
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(data, i, length, c);
    // Each ill-formed sequence becomes U+FFFD, three bytes in UTF-8, so the result can outgrow the
    // input: "a", 0xFF, "b" goes from three bytes to five.
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
  }
  return out;
}

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

std::string_view trimmedView(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // A malformed byte counts as content and ends the trimming, here and in the backward loop.
    if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    // U8_PREV steps back over a whole code point, so multi-byte spaces such as U+00A0 are trimmed
    // without splitting a sequence.
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(start, end - start);
}

// Comparing bytes is enough: the values of space and tab do not occur inside a multi-byte UTF-8
// sequence.
std::string_view withoutSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Scans the lines from the end and returns the first that is not blank, stripped of outer spaces
// and tabs. "done\r\n  \n" splits into "done", "", "  " and "", which gives "done". The empty
// piece between '\r' and '\n' is skipped like any blank line.
std::string_view lastMeaningfulLine(std::string_view text) {
  const auto isBreak = [](char32_t c) {
    return c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
  };
  const std::vector<std::string_view> lines = split(text, isBreak);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const std::string_view kept = withoutSpacesAndTabs(*line);
    if (!kept.empty()) return kept;
  }
  return {};
}

// Separators are left out and empty pieces are kept, so n separators give n + 1 pieces and an
// empty text gives one empty piece. Malformed bytes are not offered to isSeparator; they stay in
// their piece.
std::vector<std::string_view> split(std::string_view text, const std::function<bool(char32_t)>& isSeparator) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  std::vector<std::string_view> pieces;
  int32_t start = 0;
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && isSeparator(static_cast<char32_t>(c))) {
      pieces.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = i;
    }
  }
  pieces.push_back(text.substr(static_cast<std::size_t>(start)));
  return pieces;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

// Byte offsets of grapheme boundaries in a valid UTF-8 string.
template <typename Visit>
void forEachGraphemeEnd(std::string_view text, Visit visit) {
  // The iterator is costly to make and holds the text it walks, so each thread keeps its own and
  // reuses it. Over a UTF-8 UText its positions are byte offsets, which callers can pass to substr
  // directly. A visitor stops the walk by returning false.
  UErrorCode status = U_ZERO_ERROR;
  thread_local std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (!iterator) return;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return;
  iterator->setText(utext, status);
  iterator->first();
  for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
    if (!visit(static_cast<std::size_t>(end))) break;
  }
  // The iterator outlives this call, so it is pointed at an empty string before the UText over the
  // caller's bytes is closed.
  iterator->setText(icu::UnicodeString());
  utext_close(utext);
}

// The longest prefix that is whole valid UTF-8 sequences.
std::size_t validPrefixLength(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t next = i;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0) break;
    i = next;
  }
  return static_cast<std::size_t>(i);
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
  std::size_t count = 0;
  forEachGraphemeEnd(text, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  forEachGraphemeEnd(text, [&](std::size_t end) {
    if (end > start && end <= text.size()) {
      pieces.push_back(text.substr(start, end - start));
      start = end;
    }
    return true;
  });
  // Whatever the visitor did not report becomes the last piece, so the pieces joined together give
  // the text back.
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::string prefixGraphemes(std::string_view text, std::size_t count) {
  if (count == 0) return "";
  std::size_t seen = 0;
  // Stays at the full size when the text has fewer clusters than count.
  std::size_t cut = text.size();
  forEachGraphemeEnd(text, [&](std::size_t end) {
    if (++seen == count) {
      cut = end;
      return false;
    }
    return true;
  });
  return std::string(text.substr(0, cut));
}

std::size_t codePointPrefixLength(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // text[length] is the first byte left out. While it is a continuation byte, the cut lies inside
  // a code point and moves back: for "aé" (61 C3 A9) and a limit of 2, A9 moves it to 1, and the
  // result is "a".
  std::size_t length = maxBytes;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

std::string truncateToUTF8Bytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  if (!isValidUTF8(text)) {
    // Takes whole sequences up to the limit or the first malformed one, whichever comes first.
    std::size_t cut = validPrefixLength(text.substr(0, maxBytes));
    // The valid prefix may end inside a cluster of the valid part; keep it simple
    // for broken input and cut on code points only.
    return std::string(text.substr(0, cut));
  }
  // Keeps the last cluster end within the limit. "e" followed by U+0301 is one cluster of three
  // bytes, so a limit of 2 gives an empty string rather than a bare "e".
  std::size_t cut = 0;
  forEachGraphemeEnd(text, [&](std::size_t end) {
    if (end > maxBytes) return false;
    cut = end;
    return true;
  });
  return std::string(text.substr(0, cut));
}

// The root locale keeps the result independent of the user's language, such as Turkish with its
// dotted and dotless i. The byte length may change, so offsets into the input do not carry over.
std::string lowercased(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string uppercased(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

namespace {
icu::Collator* finderCollator() {
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (made && U_SUCCESS(status)) {
      made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
      // Secondary strength ignores case but tells accents apart; numeric collation puts "file2"
      // before "file10".
      made->setStrength(icu::Collator::SECONDARY);
    }
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return collator.get();
}
}  // namespace

int finderCompare(std::string_view a, std::string_view b) {
  if (auto* collator = finderCollator()) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status) && result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  }
  // Breaks ties by bytes, so only identical strings compare equal: "A" and "a" tie in the
  // collator, then "A" comes first. It is also the whole order when there is no collator.
  const int bytes = a.compare(b);
  return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

namespace {

bool isDirectionalFormatting(UChar32 c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isZeroWidth(UChar32 c) { return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF; }

// Negative values match too, so malformed bytes must be replaced before this test;
// singleLineDisplayText does so with lossyUTF8.
bool breaksTheLine(UChar32 c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// What becomes of one code point of a text being cleaned.
enum class CodePoint { keep, drop, space };

// The text with each code point kept, dropped or turned into a space as
// `decide` says; bytes that are not UTF-8 reach `decide` as a negative value.
template <typename Decide>
std::string withCodePoints(std::string_view text, Decide decide) {
  std::string cleaned;
  cleaned.reserve(text.size());
  int32_t index = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (index < length) {
    const int32_t start = index;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, length, c);
    switch (decide(c)) {
      case CodePoint::keep:
        cleaned.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(index - start));
        break;
      case CodePoint::space:
        cleaned.push_back(' ');
        break;
      case CodePoint::drop:
        break;
    }
  }
  return cleaned;
}

}  // namespace

std::string singleLineDisplayText(std::string_view text, std::size_t maxGraphemes) {
  const std::string cleaned = withCodePoints(lossyUTF8(text), [](UChar32 c) {
    if (isDirectionalFormatting(c)) return CodePoint::drop;
    return breaksTheLine(c) ? CodePoint::space : CodePoint::keep;
  });
  const auto pieces = graphemes(cleaned);
  if (pieces.size() <= maxGraphemes) return cleaned;
  if (maxGraphemes == 0) return {};
  // One place goes to the ellipsis, and the head gets the odd cluster. With a maximum of 4, three
  // are kept: two from the start and one from the end.
  const std::size_t kept = maxGraphemes - 1;
  const std::size_t head = (kept + 1) / 2;
  const std::size_t tail = kept - head;
  std::string elided;
  for (std::size_t i = 0; i < head; ++i) elided.append(pieces[i]);
  elided.append("\u2026");
  for (std::size_t i = pieces.size() - tail; i < pieces.size(); ++i) elided.append(pieces[i]);
  return elided;
}

std::string withoutInvisibleFormatting(std::string_view text) {
  return withCodePoints(text, [](UChar32 c) {
    // Malformed bytes arrive as negative values and are kept unchanged.
    return c >= 0 && (isDirectionalFormatting(c) || isZeroWidth(c)) ? CodePoint::drop : CodePoint::keep;
  });
}

}  // namespace palvex
