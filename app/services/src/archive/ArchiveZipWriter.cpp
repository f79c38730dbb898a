/*
 * Writes the named files and folders into a password-protected zip with libarchive.
 * writeEncryptedZip sets up one writer, then walks each name with a disk reader of its own,
 * passing every entry through the name and type filters before its header and bytes go out. Bytes
 * pass through copyData in blocks, and the stop token is looked at for each entry and block. A
 * libarchive status taken as an error becomes an exception through fail, while the handle owners
 * free both sides as the stack unwinds.
 */
#include "ArchiveZipWriter.hpp"

#include <array>
#include <string_view>

#include "LibArchive.hpp"
#include "palvex/services/archive/ArchiveServiceError.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex::archive {

namespace {

constexpr std::string_view kTool = "zip";

// Pass the handle whose call failed, since the message is read from it. The text is copied into
// the exception before unwinding frees that handle.
[[noreturn]] void fail(struct archive* handle) {
  throw ArchiveServiceError::toolFailed(std::string(kTool), errorText(handle));
}

// Looks at the last path component alone: "docs/._a.txt" gives "._a.txt" and matches, "docs/a._b"
// does not.
bool isMetadataName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == ".DS_Store" || name.starts_with("._");
}

// Copies one member's bytes from the disk reader into the archive.
void copyData(struct archive* disk, struct archive* writer, std::stop_token& stop) {
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    checkCancellation(stop);
    const la_ssize_t count = archive_read_data(disk, buffer.data(), buffer.size());
    if (count < 0) fail(disk);
    if (count == 0) return;
    // A short write counts as a failure too, not just a negative result.
    if (archive_write_data(writer, buffer.data(), static_cast<std::size_t>(count)) != count) fail(writer);
  }
}

}  // namespace

void writeEncryptedZip(const std::string& output, const std::string& workingFolder,
                       const std::vector<std::string>& names, std::int64_t level, const std::string& password,
                       std::stop_token stop) {
  // Has to outlive both the reading and the writing of names, so it stands before the writer.
  const ScopedUTF8Names utf8Names;
  WriteArchive writer(archive_write_new());
  if (!writer) throw ArchiveServiceError::toolFailed(std::string(kTool), "out of memory");
  // The format comes first because the "zip:" options below address it, and all options must be
  // set before the output is opened.
  if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK) fail(writer.get());
  if (archive_write_set_options(writer.get(), "zip:encryption=zipcrypt") != ARCHIVE_OK) fail(writer.get());
  if (archive_write_set_passphrase(writer.get(), password.c_str()) != ARCHIVE_OK) fail(writer.get());
  // Level 0 selects storing without compression; level 6, for example, gives
  // "zip:compression-level=6".
  const std::string compression =
      level == 0 ? std::string("zip:compression=store") : "zip:compression-level=" + std::to_string(level);
  if (archive_write_set_options(writer.get(), compression.c_str()) != ARCHIVE_OK) fail(writer.get());
  if (archive_write_open_filename(writer.get(), output.c_str()) != ARCHIVE_OK) fail(writer.get());

  const std::string prefix = workingFolder.ends_with('/') ? workingFolder : workingFolder + "/";
  for (const std::string& name : names) {
    ReadArchive disk(archive_read_disk_new());
    if (!disk) throw ArchiveServiceError::toolFailed(std::string(kTool), "out of memory");
    // Links are stored as links, as the zip program's "-y" does.
    archive_read_disk_set_symlink_physical(disk.get());
    archive_read_disk_set_standard_lookup(disk.get());
    const std::string path = prefix + name;
    if (archive_read_disk_open(disk.get(), path.c_str()) != ARCHIVE_OK) fail(disk.get());
    for (;;) {
      checkCancellation(stop);
      Entry entry(archive_entry_new());
      const int status = archive_read_next_header2(disk.get(), entry.get());
      if (status == ARCHIVE_EOF) break;
      if (status < ARCHIVE_WARN) fail(disk.get());
      // The disk reader does not enter folders by itself; without this call a folder would be
      // stored without its contents.
      if (archive_read_disk_can_descend(disk.get())) archive_read_disk_descend(disk.get());
      std::string member = archive_entry_pathname(entry.get());
      // Members are named relative to the working folder: with prefix "/tmp/w/", "/tmp/w/a/b.txt"
      // becomes "a/b.txt".
      if (member.starts_with(prefix)) member.erase(0, prefix.size());
      if (member.starts_with("./")) member.erase(0, 2);
      if (isMetadataName(member)) continue;
      // Named pipes, sockets and devices are left out (and reported) by the caller.
      switch (archive_entry_filetype(entry.get())) {
        case AE_IFIFO:
        case AE_IFSOCK:
        case AE_IFCHR:
        case AE_IFBLK:
          continue;
        default:
          break;
      }
      archive_entry_copy_pathname(entry.get(), member.c_str());
      if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN) fail(writer.get());
      // Folders, links and empty files consist of a header alone.
      if (archive_entry_filetype(entry.get()) == AE_IFREG && archive_entry_size(entry.get()) > 0) {
        copyData(disk.get(), writer.get(), stop);
      }
    }
  }
  // Closing writes the zip's central directory, so its result is checked here; the owner's deleter
  // would drop an error.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) fail(writer.get());
}

}  // namespace palvex::archive
