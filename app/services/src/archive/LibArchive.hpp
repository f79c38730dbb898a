#pragma once

// Owners of libarchive's handles, and the steps the archive service's
// in-process readers and writers share. Internal to the archive service.

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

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

// Makes libarchive read and write member names as UTF-8 on this thread for
// its lifetime, whatever the program's locale: in the "C" locale it cannot
// convert a zip's UTF-8 names at all and hands out no name. Names stay bytes;
// nothing else of the thread's locale changes.
class ScopedUTF8Names {
 public:
  ScopedUTF8Names() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8) previous_ = uselocale(utf8);
  }
  ~ScopedUTF8Names() {
    if (previous_) uselocale(previous_);
  }
  ScopedUTF8Names(const ScopedUTF8Names&) = delete;
  ScopedUTF8Names& operator=(const ScopedUTF8Names&) = delete;

 private:
  locale_t previous_ = nullptr;
};

}  // namespace palvex::archive
