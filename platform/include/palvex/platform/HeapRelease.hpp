#pragma once

// How the program gives memory back to the system.
//
// The heap (glibc's malloc). By default glibc raises its thresholds each time
// a large block is freed: after one decoded photo, blocks of up to 32 MB come
// from the heaps instead of their own mappings, and a thread's heap keeps up
// to twice that as free pages at its top for ever. A tray program that
// decodes photos and videos on many short-lived request threads then stays at
// its peak once the work is done. fixThresholds() pins them: blocks from 4 MB
// up get mappings of their own (given back on free), and a heap whose free
// top passes 1 MB is cut back. trim() gives back the free pages inside every
// heap as well.
//
// The pages of mapped files. The code and read-only data of a library stay
// counted to the process once touched, until the kernel runs short of memory.
// releaseFilePages() lets go of those of chosen mappings: the kernel keeps the
// pages in its file cache, and they come back at their next use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace palvex::HeapRelease {

// Blocks of this size and up are mapped on their own.
inline constexpr int ownMappingFrom = 4 << 20;
// A heap's free top above this size is given back at once.
inline constexpr int keptFreeTop = 1 << 20;

// Pins the thresholds above for the whole process. Call once at the start of
// main, before other threads exist. False when the allocator refused.
bool fixThresholds();

// Gives the free pages of every heap back to the system. Any thread; takes
// the heaps' locks in turn, so it is for quiet moments.
void trim();

// A stretch of this process's address space that maps a file and cannot be
// written through.
struct FileMapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::string path;

  bool operator==(const FileMapping&) const = default;
};

// The read-only mappings of files in this process now, in address order.
// Empty when the kernel's list of mappings cannot be read.
std::vector<FileMapping> readOnlyFileMappings();

// Lets go of the resident pages of those of `mappings` that hold nothing but
// their file's bytes. A mapping is left alone when any of its pages was ever
// written to (a private copy, as the loader makes of the parts it relocates),
// when it is locked or not backed by a plain file, and when it is no longer
// there exactly as listed. Meant for mappings that stay as long as the
// process, such as the libraries it never unloads. The bytes let go.
std::size_t releaseFilePages(const std::vector<FileMapping>& mappings);

}  // namespace palvex::HeapRelease
