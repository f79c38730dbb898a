// The heap after a photo-sized block and a thread's burst of work: with the
// thresholds fixed, what was freed goes back to the system.

#include "palvex/platform/HeapRelease.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace palvex {
namespace {

// This process's resident size (VmRSS) in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Touches every byte, so the pages are resident.
char* filledBlock(std::size_t size) {
  auto* block = static_cast<char*>(std::malloc(size));
  if (block) std::memset(block, 1, size);
  return block;
}

TEST(HeapRelease, AThreadsFreedHeapGoesBackAfterADecodedPhoto) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator stands in for glibc's heaps";
#endif
  ASSERT_TRUE(HeapRelease::fixThresholds());
  const long before = residentKiB();
  std::thread([] {
    // A 24 MB picture: freeing it would raise glibc's own thresholds to keep
    // up to 48 MB of free heap.
    std::vector<char*> blocks{filledBlock(24u << 20)};
    std::free(blocks.back());
    blocks.clear();
    // Then 32 MB in tiles of 64 KB on this thread's heap, all freed.
    for (int i = 0; i < 512; ++i) blocks.push_back(filledBlock(64u << 10));
    for (char* block : blocks) std::free(block);
  }).join();
  HeapRelease::trim();
  EXPECT_LT(residentKiB() - before, 8 * 1024) << "KiB still resident of the 32 MB freed";
}

}  // namespace
}  // namespace palvex
