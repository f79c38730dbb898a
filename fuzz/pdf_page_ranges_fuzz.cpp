// A page list typed by the user ("1-3, 5, 8-"): the first input byte picks the
// document's page count, the rest is the text. Every range read starts at a
// page of the document or later.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/media/PDFService.hpp"
#include "palvex/media/PDFServiceError.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int64_t pageCount = data[0];
  try {
    for (const PDFPageRange& range : PDFService::parseRanges(fuzz::text(data + 1, size - 1), pageCount)) {
      fuzz::check(range.lower >= 1 && range.upper >= 1, "a range names pages from 1 on");
    }
  } catch (const PDFServiceError&) {
    // a piece that is no range, or a page past the end
  }
  return 0;
}
