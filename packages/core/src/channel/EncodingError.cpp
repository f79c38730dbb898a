/*
 * Throws an EncodingError that names the offending text when it is not UTF-8.
 */
#include "palvex/core/channel/EncodingError.hpp"

#include "palvex/support/Text.hpp"

namespace palvex {

void requireUTF8(std::string_view text, std::string_view what) {
  if (!isValidUTF8(text)) throw EncodingError(std::string(what) + " is not valid UTF-8.");
}

}  // namespace palvex
