// "companions.json": whether the archive companion takes over the archive actions.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/core/channel/CompanionSnapshot.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto snapshot = fuzz::read<CompanionSnapshot>(fuzz::text(data, size));
  if (!snapshot) return 0;
  fuzz::checkRoundTrip(*snapshot, "a companion snapshot reads back unchanged");
  (void)snapshot->hiddenActions();
  return 0;
}
