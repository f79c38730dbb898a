// Whether a zip archive holds encrypted members, so that a password can be
// asked for before anything is unpacked. libarchive reads the member headers:
// those of the central directory, or, for a zip without one, the local
// headers from the start.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "LibArchive.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex::ArchiveService {

namespace {

// Whether a member read with the zip reader that `support` enables is
// encrypted; none when that reader cannot open the file or finds no member.
std::optional<bool> anyEncryptedMember(int fd, int (*support)(struct archive*)) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  archive::ReadArchive reader(archive_read_new());
  if (!reader || support(reader.get()) != ARCHIVE_OK) return std::nullopt;
  if (archive_read_open_fd(reader.get(), fd, 64 * 1024) != ARCHIVE_OK) return std::nullopt;
  bool anyMember = false;
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) break;
    anyMember = true;
    if (archive_entry_is_encrypted(entry)) return true;
  }
  if (!anyMember) return std::nullopt;
  return false;
}

}  // namespace

bool isEncryptedZip(const FileURL& archive) noexcept {
  try {
    if (lowercased(archive.pathExtension()) != "zip") return false;
    // O_NONBLOCK and the type check: a named pipe must not hang the look.
    UniqueFd file(::open(archive.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return false;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    for (const auto support : {archive_read_support_format_zip_seekable, archive_read_support_format_zip_streamable}) {
      if (const std::optional<bool> encrypted = anyEncryptedMember(file.get(), support)) return *encrypted;
    }
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace palvex::ArchiveService
