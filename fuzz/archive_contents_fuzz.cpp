// An archive file of any bytes, listed the way Show Archive Contents lists it
// (libarchive in-process, whatever the format): the listing either fails
// with the archive service's own error or holds members with a path and a
// size that is not negative.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.hpp"
#include "palvex/services/archive/ArchiveService.hpp"

using namespace palvex;

namespace {

// The file each input is written to, in a folder of its own for the run.
const FileURL& archiveFile() {
  static const FileURL file = FileURL::path((fuzz::runFolder() / "input.tar").string());
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(archiveFile().path(), std::ios::binary | std::ios::trunc);
    out << fuzz::text(data, size);
    if (!out) fuzz::fail("cannot write the archive");
  }
  try {
    const ArchiveInfo info = ArchiveService::list(archiveFile(), 10);
    for (const ArchiveEntry& entry : info.entries) {
      fuzz::check(!entry.path.empty(), "a member has a path");
      fuzz::check(entry.size >= 0, "a size is not negative");
      fuzz::check(!entry.isDirectory || entry.size == 0, "a folder has no size");
    }
    fuzz::check(info.totalSize() >= 0, "the total is not negative");
  } catch (const ArchiveServiceError&) {
    // not an archive, damaged, or encrypted
  }
  return 0;
}
