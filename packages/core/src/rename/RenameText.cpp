#include "RenameText.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "palvex/support/Text.hpp"

namespace palvex::rename_detail {

std::string composed(std::string_view text) {
  if (!isValidUTF8(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::UnicodeString normal = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return composed(a) == composed(b) && isValidUTF8(a) && isValidUTF8(b);
}

std::string foldedKey(std::string_view text) {
  if (!isValidUTF8(text)) return std::string(text);
  return composed(lowercased(text));
}

}  // namespace palvex::rename_detail
