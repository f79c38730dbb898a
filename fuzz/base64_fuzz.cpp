// Byte fields of documents (a favourite's bookmark data).

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/support/Base64.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::text(data, size);
  const auto bytes = base64Decode(input);
  if (!bytes) return 0;
  const auto encoded = base64Encode(*bytes);
  // The length is compared, not the text: if spare bits are ignored, QR== decodes to the byte that
  // encodes as QQ==, four characters either way. Accepted whitespace would fail here.
  fuzz::check(encoded.size() == input.size(), "encoding gives text of the decoded length");
  fuzz::check(base64Decode(encoded) == bytes, "encoded bytes decode back");
  return 0;
}
