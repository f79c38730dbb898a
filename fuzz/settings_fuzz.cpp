// "settings.json", read by the application's settings store.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/stores/AppSettings.hpp"

using namespace palvex;

// Feeds arbitrary bytes to the settings reader; refused input ends the run without a check, while
// accepted settings must survive a round trip.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto settings = fuzz::read<AppSettings>(fuzz::text(data, size));
  if (!settings) return 0;
  fuzz::checkRoundTrip(*settings, "settings read back unchanged");
  return 0;
}
