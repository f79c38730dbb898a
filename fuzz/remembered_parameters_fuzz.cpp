// "remembered-parameters.json": the values a script action's parameters had
// last time. Whatever is read can be written again.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/stores/ParameterMemory.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = fuzz::read<RememberedParameters>(fuzz::text(data, size));
  if (!record) return 0;
  (void)dumpPretty(Json(*record));
  return 0;
}
