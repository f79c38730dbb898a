#pragma once

// Archives and tools made at test time for the archive tests: archives of any
// content written with libarchive (which, unlike the archiving programs, also
// writes hostile names and links), and a fake 7-Zip that records what it was
// given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "palvex/services/archive/ArchiveService.hpp"

namespace palvex::archivetest {

struct FixtureEntry {
  enum class Type { file, folder, symlink, hardlink, fifo, characterDevice, blockDevice };
  std::string name;
  Type type = Type::file;
  std::string data;  // a file's bytes
  std::string link;  // a link's target
  // A file of `size` zero bytes instead of `data` (for bombs).
  std::size_t zeros = 0;
};

inline FixtureEntry file(std::string name, std::string data) {
  return {std::move(name), FixtureEntry::Type::file, std::move(data), {}};
}
inline FixtureEntry folder(std::string name) { return {std::move(name), FixtureEntry::Type::folder, {}, {}}; }
inline FixtureEntry symlink(std::string name, std::string target) {
  return {std::move(name), FixtureEntry::Type::symlink, {}, std::move(target)};
}
inline FixtureEntry hardlink(std::string name, std::string target) {
  return {std::move(name), FixtureEntry::Type::hardlink, {}, std::move(target)};
}
// A member of a special kind (fifo, characterDevice, blockDevice).
inline FixtureEntry special(std::string name, FixtureEntry::Type type) { return {std::move(name), type, {}, {}}; }
inline FixtureEntry zeros(std::string name, std::size_t size) {
  FixtureEntry entry{std::move(name), FixtureEntry::Type::file, {}, {}};
  entry.zeros = size;
  return entry;
}

// Writes the entries in order as a tar ("paxr", with "gzip" or "zstd" when
// `filter` says so) or a zip ("zip") archive. A zip gets traditional zip
// encryption when `password` is not empty.
void writeArchive(const std::filesystem::path& path, const std::string& format,
                  const std::vector<FixtureEntry>& entries, const std::string& filter = {},
                  const std::string& password = {});

// `bytes` as one stream of `filter` ("gzip", "bzip2", "xz", "zstd"), with
// libarchive's `options` for it ("gzip:compression-level=0" stores the data
// as it is). A zstd stream carries a checksum, as the zstd program writes it
// (libarchive writes none).
std::string compressed(const std::string& bytes, const std::string& filter, const std::string& options = {});

// A fake 7-Zip in `folder` that writes its arguments (one per line) to
// "argv", its environment to "env" and its standard input to "stdin" beside
// itself, then runs `body` (a shell fragment; "$out" is the argument that
// names a file in a ".palvex-tmp-" folder, if any).
std::filesystem::path writeFakeSevenZip(const std::filesystem::path& folder, const std::string& body);

inline ArchiveService::ExtractOptions extractOptions(std::optional<std::string> password,
                                                     std::optional<FileURL> sevenZip = std::nullopt,
                                                     std::optional<std::uint64_t> expansionLimit = std::nullopt) {
  ArchiveService::ExtractOptions options;
  options.password = std::move(password);
  options.sevenZip = std::move(sevenZip);
  options.expansionLimit = expansionLimit;
  return options;
}

// Damages a stored member's data in an archive file: flips the case of the
// first byte of `marker`, which must occur in the file exactly once.
void flipByteOf(const std::filesystem::path& path, const std::string& marker);

// The lines of a file, without their line breaks.
std::vector<std::string> lines(const std::filesystem::path& path);

// The hidden scratch items (".palvex-tmp-*", ".palvex-extract-*") in a folder.
std::vector<std::string> scratchItemsIn(const std::filesystem::path& folder);

}  // namespace palvex::archivetest
