#pragma once

// How the program's heap gives memory back to the system (glibc's malloc).
//
// By default glibc raises its thresholds each time a large block is freed:
// after one decoded photo, blocks of up to 32 MB come from the heaps instead
// of their own mappings, and a thread's heap keeps up to twice that as free
// pages at its top for ever. A tray program that decodes photos and videos on
// many short-lived request threads then stays at its peak once the work is
// done. fixThresholds() pins them: blocks from 4 MB up get mappings of their
// own (given back on free), and a heap whose free top passes 1 MB is cut
// back. trim() gives back the free pages inside every heap as well.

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

}  // namespace palvex::HeapRelease
