// The heap after a photo-sized block and a thread's burst of work: with the
// thresholds fixed, what was freed goes back to the system. The pages of a
// mapped file: let go when they are the file's bytes, kept when written to.

#include "palvex/platform/HeapRelease.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "palvex/testing/TestEnvironment.hpp"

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


constexpr std::size_t kFileSize = 1 << 20;

// The resident KiB of the mapping that starts at `address`; -1 when there is none.
long residentKiBOfMappingAt(const void* address) {
  char start[32];
  std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(address));
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    if (line.starts_with(start)) inside = true;
    if (inside && line.starts_with("Rss:")) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
}

// A file of a known pattern, mapped privately as a loader maps a library.
class MappedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (folder / "library.so").string();
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < kFileSize; ++i) out.put(byteAt(i));
  }
  void TearDown() override {
    if (bytes) ::munmap(bytes, kFileSize);
  }

  static char byteAt(std::size_t i) { return static_cast<char>(i * 7 % 251); }

  // Maps the file with `protection` and reads every page.
  void map(int protection) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapped = ::mmap(nullptr, kFileSize, protection, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    bytes = static_cast<char*>(mapped);
    volatile long sum = 0;
    for (std::size_t i = 0; i < kFileSize; i += 4096) sum = sum + bytes[i];
  }

  // The read-only mappings of the file as listed.
  std::vector<HeapRelease::FileMapping> listed() const {
    std::vector<HeapRelease::FileMapping> mappings = HeapRelease::readOnlyFileMappings();
    std::erase_if(mappings, [this](const HeapRelease::FileMapping& mapping) { return mapping.path != path; });
    return mappings;
  }

  bool holdsTheFile() const {
    for (std::size_t i = 0; i < kFileSize; ++i) {
      if (bytes[i] != byteAt(i)) return false;
    }
    return true;
  }

  testing::TempDir folder;
  std::string path;
  char* bytes = nullptr;
};

TEST_F(MappedFile, ItsPagesAreLetGoAndComeBackFromTheFile) {
  map(PROT_READ);
  const auto mappings = listed();
  ASSERT_EQ(mappings.size(), 1u);
  EXPECT_EQ(mappings[0].start, reinterpret_cast<std::uintptr_t>(bytes));
  EXPECT_EQ(mappings[0].end, reinterpret_cast<std::uintptr_t>(bytes) + kFileSize);
  ASSERT_EQ(residentKiBOfMappingAt(bytes), static_cast<long>(kFileSize / 1024));

  EXPECT_EQ(HeapRelease::releaseFilePages(mappings), kFileSize);
  EXPECT_EQ(residentKiBOfMappingAt(bytes), 0);
  EXPECT_TRUE(holdsTheFile());
  EXPECT_EQ(HeapRelease::releaseFilePages({}), 0u);
}

TEST_F(MappedFile, APageWrittenBeforeTheMappingWasMadeReadOnlyIsKept) {
  // As the loader relocates a library's data and then write-protects it.
  map(PROT_READ | PROT_WRITE);
  bytes[4096] = static_cast<char>(~byteAt(4096));
  ASSERT_EQ(::mprotect(bytes, kFileSize, PROT_READ), 0);
  const auto mappings = listed();
  ASSERT_EQ(mappings.size(), 1u);

  EXPECT_EQ(HeapRelease::releaseFilePages(mappings), 0u);
  EXPECT_EQ(bytes[4096], static_cast<char>(~byteAt(4096))) << "the written page went back to the file's bytes";
  EXPECT_EQ(residentKiBOfMappingAt(bytes), static_cast<long>(kFileSize / 1024));
}

TEST_F(MappedFile, AMappingReplacedSinceItWasListedIsLeftAlone) {
  map(PROT_READ);
  const auto mappings = listed();
  ASSERT_EQ(mappings.size(), 1u);
  // Memory of the process's own now lies where the file was.
  ASSERT_NE(::mmap(bytes, kFileSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0),
            MAP_FAILED);
  std::memset(bytes, 5, kFileSize);

  EXPECT_EQ(HeapRelease::releaseFilePages(mappings), 0u);
  EXPECT_TRUE(std::all_of(bytes, bytes + kFileSize, [](char c) { return c == 5; }));
}

}  // namespace
}  // namespace palvex
