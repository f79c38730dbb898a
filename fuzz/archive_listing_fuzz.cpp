// What 7-Zip prints: the members read from its listing ("l -slt"), and the
// error its messages mean when a run fails, as 7-Zip's and as libarchive's.
// Every member has a one-line path without a trailing slash and a size that
// is not negative (none for a folder); a password error only ever follows
// from whether a password was given.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/Text.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string output(fuzz::text(data, size));
  const ArchiveInfo info = ArchiveService::detail::parseSevenZipListing(output);
  for (const ArchiveEntry& entry : info.entries) {
    fuzz::check(!entry.path.empty(), "a member has a path");
    fuzz::check(!entry.path.ends_with('/'), "a path has no trailing slash");
    fuzz::check(entry.path.find('\n') == std::string::npos, "a path is one line");
    fuzz::check(entry.size >= 0, "a size is not negative");
    fuzz::check(!entry.isDirectory || entry.size == 0, "a folder has no size");
  }
  fuzz::check(info.fileCount() + info.folderCount() == static_cast<std::int64_t>(info.entries.size()),
              "every member is a file or a folder");
  fuzz::check(info.totalSize() >= 0, "the total is not negative");
  for (const std::string& name : info.topLevelNames()) fuzz::check(!name.empty(), "a top-level name is not empty");

  using Kind = ArchiveServiceError::Kind;
  for (const char* tool : {"7-Zip", "tar"}) {
    for (const char* path : {"/d/a.7z", "/d/a.zip"}) {
      for (const bool hadPassword : {false, true}) {
        const ArchiveServiceError error = ArchiveService::detail::extractionFailure(
            output, output, 2, tool, FileURL::path(path), hadPassword);
        fuzz::check(isValidUTF8(error.what()), "the message is UTF-8");
        if (error.kind() == Kind::wrongPassword) fuzz::check(hadPassword, "a wrong password was given");
        if (error.kind() == Kind::passwordRequired) fuzz::check(!hadPassword, "a required password was not given");
        if (error.kind() == Kind::toolRequired) {
          fuzz::check(std::string(tool) == "tar" && std::string(path).ends_with(".7z"), "only libarchive needs 7-Zip");
        }
      }
    }
  }
  return 0;
}
