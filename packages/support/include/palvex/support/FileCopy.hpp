#pragma once

// The one way file bytes are copied. Every write is checked: a drive that
// fills or fails mid-copy (ENOSPC, EDQUOT, EIO, a short write that cannot be
// completed) is an error, and so is a finished copy whose size is not the
// source's. The part written is removed on every failure, so no cut-off file
// is ever left under the copy's name. (std::filesystem::copy_file of
// libstdc++ 12 returns normally when the drive fills during its copy and
// leaves the cut-off file behind.)
//
// The bytes go through copy_file_range where the file systems allow it and
// through read/write with one buffer otherwise; a tree copy shares that one
// buffer between all its files. Only the parts of a sparse file that hold data
// are copied, so its holes stay holes. Blocking; any thread.

#include <filesystem>
#include <system_error>

namespace palvex {

// What a copy keeps of each item besides its bytes.
enum class CopyKeeps {
  permissions,  // the mode and modification times: the user's new items
  everything,   // the owner (where permitted), the group and the "user." extended
                // attributes too (takeOwnershipOf), taken before the mode: the copy
                // that completes a move (which makes it durable with DriveSync
                // before its source goes)
};

// Copies the regular file `from` (a link is followed) to a new file `to`
// with the mode of `from`. Fails with EEXIST when anything is at `to`, and
// with the error of the read, the write, the close or the mode; a copy that
// ends up shorter or longer than `from` fails with EIO. On failure nothing
// made by the call is left at `to`. Never throws.
std::error_code tryCopyFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// The same, throwing std::filesystem::filesystem_error ("Cannot copy", from,
// to, the error) on failure.
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the item `from` with everything in it to `to`, where nothing may be
// (EEXIST): regular files as tryCopyFile does with their modification times,
// folders with their modes and modification times, symbolic links as links
// (never what they lead to); with CopyKeeps::everything each item's owner,
// group and "user." attributes too. Devices, sockets and pipes are refused
// (ENOTSUP). Returns the first error; on failure nothing made by the call is
// left. Never throws.
std::error_code tryCopyTree(const std::filesystem::path& from, const std::filesystem::path& to,
                            CopyKeeps keeps = CopyKeeps::permissions) noexcept;

// The drive that holds an item (a file or folder on it), opened before
// anything is written there. sync() writes everything of that drive to the
// disk: the bytes of its files, the folders made and the renames done there
// (syncfs); it fails when the drive could not be opened, or when a write-back
// on it failed since (the kernel tells such an error only to what was open
// before it happened). Blocking; never throws.
class DriveSync {
 public:
  explicit DriveSync(const std::filesystem::path& item) noexcept;
  ~DriveSync();
  DriveSync(const DriveSync&) = delete;
  DriveSync& operator=(const DriveSync&) = delete;
  std::error_code sync() const noexcept;

 private:
  int fd_ = -1;
  int openError_ = 0;
};

}  // namespace palvex
