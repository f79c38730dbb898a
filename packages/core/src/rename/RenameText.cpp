#include "RenameText.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "palvex/support/Text.hpp"

namespace palvex::rename_detail {

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string composed(std::string_view text) {
  // Text already composed (all ASCII text is) comes back as it is, without a
  // trip through UTF-16: most file names are, and a preview composes several
  // per file on every keystroke.
  if (isASCII(text) || !isValidUTF8(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(piece);
  const icu::UnicodeString normal = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

namespace {

// Whether valid UTF-8 is its own canonical composition.
bool isComposed(std::string_view text) {
  if (isASCII(text)) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return false;
  const bool normal = nfc->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  return normal && U_SUCCESS(status);
}

}  // namespace

namespace {

// The number of code points of valid UTF-8: its bytes that start one.
std::size_t codePoints(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const bool asciiA = isASCII(a);
  const bool asciiB = isASCII(b);
  if (asciiA && asciiB) return false;  // ASCII text is its own composition
  // ASCII text is its own decomposition too, and decomposing never makes
  // fewer code points: text with more code points than an ASCII text cannot
  // be equivalent to it. A preview compares most names with a short ".ext".
  if ((asciiB && codePoints(a) > b.size()) || (asciiA && codePoints(b) > a.size())) return false;
  if (!isValidUTF8(a) || !isValidUTF8(b)) return false;
  // Two different texts that are each their own composition differ in it too:
  // most names are composed, and this spares them two copies.
  if (isComposed(a) && isComposed(b)) return false;
  return composed(a) == composed(b);
}

std::string foldedKey(std::string_view text) {
  if (isASCII(text)) {
    // The default lower-case mapping of ASCII changes "A" to "Z" only.
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  if (!isValidUTF8(text)) return std::string(text);
  // Lower-cased in UTF-8 directly, with the root locale's default mapping as
  // lowercased() applies it, without the trip through UTF-16.
  std::string lower;
  icu::StringByteSink<std::string> sink(&lower);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return composed(lowercased(text));
  if (isComposed(lower)) return lower;  // most names: no second copy
  return composed(lower);
}

}  // namespace palvex::rename_detail
