// Result files: written by the application, read by whoever waits for the
// outcome of a request. Whatever decodeResult accepts with a finite duration,
// encodeResult writes and decodeResult reads back unchanged.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/core/channel/RequestChannel.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ActionResult result;
  try {
    result = decodeResult(fuzz::text(data, size));
  } catch (const DecodingError&) {
    return 0;
  }
  (void)result.isCompleteSuccess();
  // A number too large for a double reads as infinity, which the writer refuses.
  if (!std::isfinite(result.duration)) return 0;
  fuzz::check(decodeResult(encodeResult(result)) == result, "a decoded result reads back unchanged");
  return 0;
}
