/*
 * Decides whether a barcode's payload is a web address, checking the scheme first and then each
 * remaining character.
 */
#include <cctype>
#include <string_view>

#include "palvex/media/SubjectService.hpp"

namespace palvex::SubjectService {

namespace {

bool isURLCharacter(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> Barcode::url() const {
  const std::size_t colon = payload.find(':');
  // A scheme needs at least one character and must begin with a letter.
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(payload[0]))) {
    return std::nullopt;
  }
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(payload[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += static_cast<char>(std::tolower(c));
  }
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // The rest must be URL text: no spaces, no bytes outside ASCII, and every
  // "%" the start of an escape.
  for (std::size_t i = colon + 1; i < payload.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(payload[i]);
    if (!isURLCharacter(c)) return std::nullopt;
    // The length test comes first, so the two digits are never read past the end: "%4" at the end
    // is refused, "%4A" passes.
    if (c == '%' && (i + 2 >= payload.size() || !std::isxdigit(static_cast<unsigned char>(payload[i + 1])) ||
                     !std::isxdigit(static_cast<unsigned char>(payload[i + 2])))) {
      return std::nullopt;
    }
  }
  return payload;
}

}  // namespace palvex::SubjectService
