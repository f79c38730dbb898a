// Page lists typed by a user, such as "1-3, 5, 8-".

#include <array>
#include <charconv>
#include <string_view>

#include "palvex/media/PDFService.hpp"

namespace palvex::PDFService {

namespace {

// Pieces are separated by a comma, a semicolon or the full-width comma.
constexpr std::array<std::string_view, 3> kSeparators{",", ";", "\xEF\xBC\x8C"};

// The tab and every Unicode space separator (category Zs), in UTF-8; line
// breaks are not among them.
constexpr std::array<std::string_view, 18> kSpaces{
    "\t",           " ",
    "\xC2\xA0",     "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xAF",
    "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Strips the spaces in `kSpaces` from both ends. One pass over the table is not enough, because
// removing one kind can uncover a kind listed before it: with a space then a tab in front of "1",
// the tab goes only in the second pass. The result is a view into the caller's text.
std::string_view trimmed(std::string_view text) {
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view space : kSpaces) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        changed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        changed = true;
      }
    }
  }
  return text;
}

// Cuts at each separator and drops empty pieces, so "1,,3" gives "1" and "3". Pieces are not
// trimmed here: one made of spaces alone is still returned.
std::vector<std::string_view> splitAtSeparators(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t length = 0;
    for (std::string_view separator : kSeparators) {
      // The separators begin with different bytes, so at most one matches at a position and their
      // order does not matter.
      if (text.substr(position).starts_with(separator)) length = separator.size();
    }
    if (length == 0) {
      ++position;
      continue;
    }
    if (position > start) pieces.push_back(text.substr(start, position - start));
    position += length;
    start = position;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

// ASCII digits with an optional "+" in front, within the signed 64-bit range.
std::optional<std::int64_t> pageNumber(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // `from_chars` would itself accept a minus sign, so "+-3" has to be refused here.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One part is a single page, two are the ends of a range, and an end left out means the first or
// last page: of 10 pages, "8-" is 8 to 10 and "-" is 1 to 10. Three or more parts, as in "1-2-3",
// leave both ends unset and are refused.
std::optional<PDFPageRange> range(std::string_view piece, std::int64_t pageCount) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t dash = piece.find('-'); dash != std::string_view::npos; dash = piece.find('-', start)) {
    parts.push_back(trimmed(piece.substr(start, dash - start)));
    start = dash + 1;
  }
  parts.push_back(trimmed(piece.substr(start)));

  std::optional<std::int64_t> lower, upper;
  if (parts.size() == 1) {
    lower = upper = pageNumber(parts[0]);
  } else if (parts.size() == 2) {
    lower = parts[0].empty() ? std::optional<std::int64_t>(1) : pageNumber(parts[0]);
    upper = parts[1].empty() ? std::optional<std::int64_t>(pageCount) : pageNumber(parts[1]);
  }
  // Ends are refused, not clamped: "5-20" fails for 10 pages. With a page count of 0 nothing
  // passes.
  if (!lower || !upper || *lower < 1 || *upper > pageCount || *upper < *lower) return std::nullopt;
  return PDFPageRange{*lower, *upper};
}

}  // namespace

// Ranges keep the typed order, overlaps and repeats included: "3,1-3" gives 3 to 3, then 1 to 3. A
// single bad piece fails the whole list.
std::vector<PDFPageRange> parseRanges(std::string_view text, std::int64_t pageCount) {
  std::vector<PDFPageRange> ranges;
  for (std::string_view piece : splitAtSeparators(text)) {
    piece = trimmed(piece);
    if (piece.empty()) continue;
    const std::optional<PDFPageRange> parsed = range(piece, pageCount);
    if (!parsed) throw PDFServiceError::invalidRange(std::string(piece));
    ranges.push_back(*parsed);
  }
  // Reached when the text holds nothing but separators and spaces, or nothing at all.
  if (ranges.empty()) throw PDFServiceError::invalidRange(std::string(text));
  return ranges;
}

}  // namespace palvex::PDFService
