#include "helpers/ArchiveFixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zstd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::archivetest {

namespace fs = std::filesystem;

namespace {

// Throws only for results below ARCHIVE_WARN, which are ARCHIVE_FAILED and ARCHIVE_FATAL. A
// warning passes, so an entry that libarchive writes with reservations does not stop the fixture.
void ensure(int status, struct archive* handle) {
  if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(handle));
}

}  // namespace

void writeArchive(const fs::path& path, const std::string& format, const std::vector<FixtureEntry>& entries,
                  const std::string& filter, const std::string& password) {
  struct archive* writer = archive_write_new();
  ensure(archive_write_set_format_by_name(writer, format.c_str()), writer);
  if (!filter.empty()) ensure(archive_write_add_filter_by_name(writer, filter.c_str()), writer);
  if (!password.empty()) {
    // The option is addressed to the zip writer, so the format has to be set before it.
    ensure(archive_write_set_options(writer, "zip:encryption=zipcrypt"), writer);
    ensure(archive_write_set_passphrase(writer, password.c_str()), writer);
  }
  ensure(archive_write_open_filename(writer, path.c_str()), writer);
  const std::string block(64 * 1024, '\0');
  for (const FixtureEntry& item : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, item.name.c_str());
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (item.type) {
      case FixtureEntry::Type::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size goes into the header, so it is set before any data is written. A nonzero
        // `zeros` wins over `data`, here and in the write below.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.zeros ? item.zeros : item.data.size()));
        break;
      case FixtureEntry::Type::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case FixtureEntry::Type::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_copy_symlink(entry, item.link.c_str());
        break;
      case FixtureEntry::Type::hardlink:
        // libarchive has no file type for hard links: the entry is a regular file, and its
        // hardlink field makes it a link. It gets no size, as the bytes belong to the target.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_copy_hardlink(entry, item.link.c_str());
        break;
      case FixtureEntry::Type::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        archive_entry_set_perm(entry, 0644);
        break;
      case FixtureEntry::Type::characterDevice:
      case FixtureEntry::Type::blockDevice:
        // /dev/null's numbers: a node that, made, would reach a real device.
        archive_entry_set_filetype(entry, item.type == FixtureEntry::Type::blockDevice ? AE_IFBLK : AE_IFCHR);
        archive_entry_set_perm(entry, 0666);
        archive_entry_set_rdevmajor(entry, 1);
        archive_entry_set_rdevminor(entry, 3);
        break;
    }
    ensure(archive_write_header(writer, entry), writer);
    if (item.zeros) {
      // Reuses one 64 KiB block, so a huge member needs little memory. For 150000 zeros it writes
      // 65536, 65536 and then 18928 bytes.
      for (std::size_t left = item.zeros; left > 0;) {
        const std::size_t now = std::min(left, block.size());
        archive_write_data(writer, block.data(), now);
        left -= now;
      }
    } else if (!item.data.empty()) {
      archive_write_data(writer, item.data.data(), item.data.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and flushes the filter, so it is checked separately
  // before the writer is freed.
  ensure(archive_write_close(writer), writer);
  archive_write_free(writer);
}

std::string compressed(const std::string& bytes, const std::string& filter, const std::string& options) {
  // This branch calls libzstd directly to get the checksum. It fixes the level at 1 and does not
  // use `options`.
  if (filter == "zstd") {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const std::size_t size = ZSTD_compress2(context, out.data(), out.size(), bytes.data(), bytes.size());
    // Freed before the error check, so the throw below leaves no context behind.
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
    out.resize(size);
    return out;
  }
  struct archive* writer = archive_write_new();
  ensure(archive_write_set_format_raw(writer), writer);
  ensure(archive_write_add_filter_by_name(writer, filter.c_str()), writer);
  if (!options.empty()) ensure(archive_write_set_options(writer, options.c_str()), writer);
  // The raw format pads nothing: the stream ends where the compressor ends it.
  ensure(archive_write_set_bytes_in_last_block(writer, 1), writer);
  // libarchive writes into this fixed buffer and cannot grow it. The extra 64 KiB leaves room for
  // stream overhead when the input is tiny or does not compress.
  std::string out(bytes.size() + 65536, '\0');
  std::size_t used = 0;
  ensure(archive_write_open_memory(writer, out.data(), out.size(), &used), writer);
  // The raw format accepts exactly one entry, and it must be a regular file.
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "data");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
  ensure(archive_write_header(writer, entry), writer);
  archive_write_data(writer, bytes.data(), bytes.size());
  archive_entry_free(entry);
  ensure(archive_write_close(writer), writer);
  archive_write_free(writer);
  // `used` is final only after the close has flushed the compressor, so the buffer is trimmed here
  // and not earlier.
  out.resize(used);
  return out;
}

fs::path writeFakeSevenZip(const fs::path& folder, const std::string& body) {
  fs::create_directories(folder);
  const fs::path script = folder / "7zz";
  const std::string here = folder.string();
  // The folder is pasted between single quotes in the shell text, so its path must not contain
  // one. `cat` reads to end of input, so `body` starts only once the caller closes standard input.
  // If several arguments match the scratch pattern, the last becomes `$out`.
  testing::writeFile(script,
                     "#!/bin/sh\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                         here +
                         "/argv'\n"
                         "env > '" +
                         here +
                         "/env'\n"
                         "cat > '" +
                         here +
                         "/stdin'\n"
                         "out=\n"
                         "for a in \"$@\"; do case \"$a\" in */.palvex-tmp-*) out=\"$a\";; esac; done\n" +
                         body + "\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

void flipByteOf(const fs::path& path, const std::string& marker) {
  std::string bytes = testing::readFile(path);
  const std::size_t at = bytes.find(marker);
  // The second search starts one byte further on, so overlapping repeats count too: "aa" in "aaa"
  // is rejected.
  if (at == std::string::npos || bytes.find(marker, at + 1) != std::string::npos) {
    throw std::runtime_error("the marker is not in " + path.string() + " exactly once");
  }
  // In ASCII, 0x20 separates the cases: 'd' (0x64) becomes 'D' (0x44). The file keeps its length,
  // so offsets and sizes in the archive still hold.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  testing::writeFile(path, bytes);
}

std::vector<std::string> lines(const fs::path& path) {
  // A file that cannot be opened gives an empty list, the same as an empty file. Blank lines are
  // kept, but a final line break adds no extra item.
  std::ifstream in(path);
  std::vector<std::string> result;
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> scratchItemsIn(const fs::path& folder) {
  std::vector<std::string> found;
  for (const std::string& name : testing::namesIn(folder)) {
    if (name.starts_with(".palvex-tmp-") || name.starts_with(".palvex-extract-")) found.push_back(name);
  }
  return found;
}

}  // namespace palvex::archivetest
