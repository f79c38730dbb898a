// The wake-up URL that names a request, as it arrives over D-Bus.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/core/channel/RequestChannel.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto id = IPCContracts::requestID(fuzz::text(data, size));
  if (!id) return 0;
  fuzz::check(IPCContracts::requestID(IPCContracts::requestURL(*id)) == id, "the URL of a request names it");
  return 0;
}
