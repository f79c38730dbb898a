#pragma once

// Unicode-aware text helpers over ICU, and the byte-level readers of ASCII
// syntax (hex digits) that parsers share. Strings are UTF-8; functions that
// take outside text tolerate invalid UTF-8 where noted.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace palvex {

bool isValidUTF8(std::string_view text);
// The bytes read as UTF-8, every ill-formed sequence (each maximal invalid
// subpart) replaced by U+FFFD, so the result is always valid UTF-8.
std::string lossyUTF8(std::string_view bytes);

// Whether the code point is Unicode white space (the White_Space property:
// spaces, tabs, line breaks, no-break spaces...).
bool isWhiteSpace(char32_t c);

// Removes Unicode white space from both ends.
std::string trimmed(std::string_view text);
// The same, as a view into `text`.
std::string_view trimmedView(std::string_view text);

// `text` without ASCII spaces and tabs at either end (line breaks and other
// white space stay).
std::string_view withoutSpacesAndTabs(std::string_view text);

// The last line of `text` that holds more than spaces and tabs, without them
// (withoutSpacesAndTabs); empty when there is none. Lines end at LF, VT, FF,
// CR, CR LF, NEL, LS and PS: a program's last word on its standard error.
std::string_view lastMeaningfulLine(std::string_view text);

// The pieces of `text` between the code points for which `isSeparator` holds,
// in order and without the separators (empty pieces included). Invalid UTF-8
// is tolerated: an ill-formed sequence is never a separator.
std::vector<std::string_view> split(std::string_view text, const std::function<bool(char32_t)>& isSeparator);

// The value of an ASCII hexadecimal digit of either case, or -1 for any other byte.
int hexDigitValue(char c);

// Number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters.
std::string prefixGraphemes(std::string_view text, std::size_t count);
// The text split into its grapheme clusters, in order; the pieces joined give
// the text back. Invalid UTF-8 never makes a piece go missing.
std::vector<std::string_view> graphemes(std::string_view text);
// The longest prefix of whole grapheme clusters that fits in `maxBytes` bytes
// of UTF-8. Invalid UTF-8 is cut at a byte boundary that keeps every complete
// valid sequence intact.
std::string truncateToUTF8Bytes(std::string_view text, std::size_t maxBytes);
// The length of the longest prefix of `text` within `maxBytes` bytes that
// does not end inside a UTF-8 sequence (a cut between code points, not
// between grapheme clusters).
std::size_t codePointPrefixLength(std::string_view text, std::size_t maxBytes);

// Outside text (a file name, a tool's message) made safe to show on one line:
// invalid UTF-8 becomes U+FFFD, control characters and line or paragraph
// breaks become spaces, directional formatting characters (marks, embeddings,
// overrides, isolates) are dropped so a name cannot reorder what is shown
// around it, and a text of more than `maxGraphemes` user-perceived characters
// keeps its start and end around a "…".
std::string singleLineDisplayText(std::string_view text, std::size_t maxGraphemes);

// The text without directional formatting characters (as above) and
// zero-width characters (U+200B, U+200C, U+200D, U+2060, U+FEFF), which
// would make a name look other than it is. Every other byte is kept as it is,
// invalid UTF-8 included.
std::string withoutInvisibleFormatting(std::string_view text);

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// The ASCII letters of `text` in lower case, every other byte as it is: for
// names and ASCII syntax (extensions, hexadecimal digests), safe for text
// that is not UTF-8.
std::string asciiLowercased(std::string_view text);

// Natural order: numbers compare by value ("file 2" before "file 10"), letter
// case is ignored; ties are broken by the plain byte order so the order is total.
int finderCompare(std::string_view a, std::string_view b);

struct FinderOrder {
  bool operator()(std::string_view a, std::string_view b) const { return finderCompare(a, b) < 0; }
};

}  // namespace palvex
