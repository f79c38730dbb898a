// Whether a zip archive holds encrypted members, read from its central
// directory (or its first local headers when that cannot be found), so that
// a password can be asked for before anything is unpacked.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex::ArchiveService {

namespace {

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kLargestEndRecord = kEndRecordSize + 65535;
constexpr std::size_t kLocalScanSize = 1048576;

std::uint32_t le16(const std::vector<unsigned char>& bytes, std::size_t at) { return bytes[at] | (bytes[at + 1] << 8); }

std::uint32_t le32(const std::vector<unsigned char>& bytes, std::size_t at) {
  return le16(bytes, at) | (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}

// Up to `count` bytes from `offset`; empty on a read error.
std::vector<unsigned char> readAt(int fd, off_t offset, std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::pread(fd, bytes.data() + filled, count - filled, offset + static_cast<off_t>(filled));
    if (got < 0) return {};
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

bool hasSignature(const std::vector<unsigned char>& bytes, std::size_t at, unsigned char third, unsigned char fourth) {
  return at + 4 <= bytes.size() && bytes[at] == 0x50 && bytes[at + 1] == 0x4B && bytes[at + 2] == third &&
         bytes[at + 3] == fourth;
}

// Any local file header in the first MiB with its encryption flag set.
bool scanLocalHeaders(int fd) {
  const std::vector<unsigned char> bytes = readAt(fd, 0, kLocalScanSize);
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (hasSignature(bytes, at, 0x03, 0x04) && at + 7 < bytes.size() && (bytes[at + 6] & 1) != 0) return true;
  }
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
    const off_t size = ::lseek(file.get(), 0, SEEK_END);
    if (size < static_cast<off_t>(kEndRecordSize)) return false;

    const std::size_t tailSize = std::min<std::size_t>(static_cast<std::size_t>(size), kLargestEndRecord);
    const std::vector<unsigned char> tail = readAt(file.get(), size - static_cast<off_t>(tailSize), tailSize);
    if (tail.empty()) return scanLocalHeaders(file.get());
    std::size_t end = std::string_view::npos;
    for (std::size_t at = tail.size() >= 4 ? tail.size() - 4 : 0;; --at) {
      if (hasSignature(tail, at, 0x05, 0x06)) {
        end = at;
        break;
      }
      if (at == 0) break;
    }
    if (end == std::string_view::npos) return scanLocalHeaders(file.get());
    if (tail.size() - end < kEndRecordSize) return false;

    const std::uint32_t directorySize = le32(tail, end + 12);
    const std::uint32_t directoryOffset = le32(tail, end + 16);
    if (directoryOffset == 0xFFFFFFFFu || directorySize == 0 ||
        static_cast<std::uint64_t>(size) < static_cast<std::uint64_t>(directorySize) + directoryOffset) {
      return scanLocalHeaders(file.get());
    }
    const std::vector<unsigned char> directory = readAt(file.get(), directoryOffset, directorySize);
    std::size_t at = 0;
    while (directory.size() >= 46 && at <= directory.size() - 46) {
      if (!hasSignature(directory, at, 0x01, 0x02)) return false;
      if ((directory[at + 8] & 1) != 0) return true;
      at += 46 + le16(directory, at + 28) + le16(directory, at + 30) + le16(directory, at + 32);
    }
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace palvex::ArchiveService
