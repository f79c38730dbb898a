// Dates in request files and documents: the strict whole-second UTC form.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/support/Date.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::text(data, size);
  const auto date = parseISO8601(input);
  if (!date) return 0;
  fuzz::check(formatISO8601(*date) == input, "a date prints as the text it was read from");
  return 0;
}
