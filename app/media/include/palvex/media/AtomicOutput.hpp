#pragma once

// Writes a result file so that a half-written file never carries the
// destination's name: the writer fills a hidden sibling of the destination
// (".palvex-tmp-<UUID>.<extension>", same folder, so the final step is a
// rename within one file system), and only a finished item takes the
// destination's place, in one step, with a replaced file's permissions. Every failure removes the sibling.
//
// It never picks another name, keeps no backup of an old destination and
// creates no folder; conflicts belong to the caller.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "palvex/support/FileURL.hpp"

namespace palvex {

// The writer returned without creating anything at the scratch path.
class AtomicOutputError : public std::runtime_error {
 public:
  explicit AtomicOutputError(FileURL destination);
  const FileURL& destination() const { return destination_; }
  bool operator==(const AtomicOutputError& other) const { return destination_ == other.destination_; }

 private:
  FileURL destination_;
};

namespace AtomicOutput {

// The prefix of every scratch item our writers leave beside a destination.
inline constexpr std::string_view scratchPrefix = ".palvex-tmp-";

// A new scratch path in `folder`: ".palvex-tmp-<UUID>" and, when `extension`
// is not empty, "." and the extension.
std::filesystem::path scratchPath(const std::filesystem::path& folder, std::string_view extension);

// Runs `writer` once with the scratch path, then puts what it made at
// `destination`: renamed over an existing destination in one step (a
// replaced file's permissions kept: placeFinishedItem), or moved to a free
// name without replacing anything that appears meanwhile. Throws
// the writer's error unchanged, AtomicOutputError when nothing was written,
// or the file system's error of the final step; when the writer failed or
// wrote nothing because the folder takes no file (a read-only drive, no
// permission, a full drive), that cause instead, as a
// std::filesystem::filesystem_error (throwIfFolderRefusesWrites). The
// scratch item is removed on every failure.
void write(const FileURL& destination, const std::function<void(const std::filesystem::path& scratch)>& writer);

// Removes a scratch item whose writer failed. When its folder takes no file
// (a read-only drive, no permission, a full drive) that cause is thrown
// instead of returning, as a std::filesystem::filesystem_error
// (throwIfFolderRefusesWrites), asked while the item still holds its space.
void discardFailed(const std::filesystem::path& scratch);

// Whether writing `destination` would overwrite `input` itself (same device
// and inode, however the paths are spelled). A service checks its inputs
// with this before it starts, and refuses with its own write error.
bool isSameFile(const std::filesystem::path& input, const std::filesystem::path& destination) noexcept;

// Puts a finished scratch item at `destination` the same way `write` does,
// for writers that made their scratch item themselves; removes the scratch
// item when that fails and rethrows.
void place(const std::filesystem::path& scratch, const std::filesystem::path& destination);

}  // namespace AtomicOutput

}  // namespace palvex
