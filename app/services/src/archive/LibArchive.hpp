#pragma once

// Owners of libarchive's handles, and the steps the archive service's
// in-process readers and writers share. Internal to the archive service.

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

namespace palvex::archive {

struct ReadFree {
  void operator()(struct archive* handle) const noexcept { archive_read_free(handle); }
};
struct WriteFree {
  void operator()(struct archive* handle) const noexcept { archive_write_free(handle); }
};
struct EntryFree {
  void operator()(struct archive_entry* entry) const noexcept { archive_entry_free(entry); }
};

using ReadArchive = std::unique_ptr<struct archive, ReadFree>;
using WriteArchive = std::unique_ptr<struct archive, WriteFree>;
using Entry = std::unique_ptr<struct archive_entry, EntryFree>;

// libarchive's message for the last failure of `handle`, or a fallback when it
// gave none.
inline std::string errorText(struct archive* handle) {
  const char* text = archive_error_string(handle);
  return text && *text ? std::string(text) : std::string("unknown error");
}

}  // namespace palvex::archive
