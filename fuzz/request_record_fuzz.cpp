// Request files in the queue: written by the file-manager extension, read by
// the application. Whatever decodeRequest accepts, encodeRequest writes and
// decodeRequest reads back unchanged.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/core/channel/RequestChannel.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ActionRequest request;
  try {
    request = decodeRequest(fuzz::text(data, size));
  } catch (const DecodingError&) {
    return 0;
  }
  (void)request.inputURLs();
  (void)request.isExpired(fuzz::fixedNow);
  fuzz::check(decodeRequest(encodeRequest(request)) == request, "a decoded request reads back unchanged");
  return 0;
}
