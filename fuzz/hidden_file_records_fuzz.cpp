// "state/hidden-files.json": the items the program hid, per folder. Whatever
// is read can be written again.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/pipeline/HiddenFileRecordStore.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto records = fuzz::read<HiddenFileRecords>(fuzz::text(data, size));
  if (!records) return 0;
  (void)dumpPretty(Json(*records));
  return 0;
}
