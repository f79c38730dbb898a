// "action-preferences.json": read by the application and the extension.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/core/catalogue/ActionPreferences.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto preferences = fuzz::read<ActionPreferences>(fuzz::text(data, size));
  // Refused input is a normal outcome, not a finding.
  if (!preferences) return 0;
  fuzz::checkRoundTrip(*preferences, "action preferences read back unchanged");
  // The ids come from the input, so the lookups meet arbitrary strings. Results are dropped; only
  // a crash or an escaping exception counts.
  for (const auto& [id, selection] : preferences->quickSelections) {
    (void)preferences->behavior(id);
    (void)preferences->isCustomActionsInline(id);
    (void)preferences->wasUsedRecently(id, fuzz::fixedNow, 3600);
  }
  // An id with a date need not have a quick selection, so these are walked separately.
  for (const auto& [id, date] : preferences->lastUsed) (void)preferences->wasUsedRecently(id, fuzz::fixedNow, 3600);
  return 0;
}
