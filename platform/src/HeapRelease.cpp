#include "palvex/platform/HeapRelease.hpp"

#include <malloc.h>

namespace palvex::HeapRelease {

bool fixThresholds() {
  // Setting either one also stops glibc from moving both on its own.
  return mallopt(M_MMAP_THRESHOLD, ownMappingFrom) == 1 && mallopt(M_TRIM_THRESHOLD, keptFreeTop) == 1;
}

void trim() { malloc_trim(0); }

}  // namespace palvex::HeapRelease
