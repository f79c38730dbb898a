// "tools.json": the outside tools found and the user's choice per job.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = fuzz::read<InstalledTools>(fuzz::text(data, size));
  if (!record) return 0;
  fuzz::checkRoundTrip(*record, "installed tools read back unchanged");
  (void)record->installed();
  (void)record->environment();
  // Each slot is resolved, also those the record says nothing about, so resolving has to cope with
  // a record without tools and with a choice whose tool is not among those found.
  for (const auto slot : allToolSlots) (void)record->resolved(slot);
  for (const auto& [id, tool] : record->tools) (void)tool.executable();
  return 0;
}
