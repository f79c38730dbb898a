#pragma once

// Small file-system steps with the guarantees documents and shared folders
// rely on. Every failure throws std::filesystem::filesystem_error (a
// std::system_error) carrying the errno value and the path.

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <stop_token>
#include <system_error>
#include <utility>

namespace palvex {

// Creates the folder and any missing parents, each with `mode` (less the
// umask). A folder that exists already, or a link to one, counts as success;
// anything else in the way fails with ENOTDIR. Nothing below the first
// failing component is created.
void createDirectories(const std::filesystem::path& path, mode_t mode = 0700);

// Renames `from` to `to` but never replaces what is at `to` (EEXIST). Uses
// renameat2(RENAME_NOREPLACE). Where the file system lacks it (it answers
// EINVAL or ENOSYS: FUSE drives such as NTFS and exFAT, some network file
// systems), a file moves by link + unlink, and where the drive has no hard
// links for it (EPERM, EMLINK, ENOTSUP, EINVAL), as a folder always does, by
// moveOntoReservedName. A name the drive refuses fails with
// nameRefusedError().
void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// The same, reporting the failure as an error code instead of throwing.
std::error_code tryMoveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
// The same on the paths' own strings, for callers that move many items one
// by one (a batch rename): nothing is parsed into a std::filesystem::path.
std::error_code tryMoveWithoutReplacing(const char* from, const char* to) noexcept;
// The fallback on its own: link + unlink, refusing an existing destination.
std::error_code moveByLinking(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
std::error_code moveByLinking(const char* from, const char* to) noexcept;
// The fallback for anything, a folder included, on a drive without
// RENAME_NOREPLACE or hard links: the name `to` is reserved exclusively with
// an empty placeholder (a file made with O_EXCL, or a folder made with mkdir,
// so nothing there is ever replaced), and `from` is renamed over it, as
// rename() puts a file over a file and a folder over an empty folder. The
// reserved name is recorded in the current container's scratch ledger
// (ScratchLedger::noteReserved) and flushed before it is made, so that a
// kill in between leaves no empty placeholder under a visible name that the
// next sweep does not remove. Fails with EEXIST when something is at `to`,
// with nameRefusedError() when the drive refuses the name, with the record's
// error when it cannot be written (nothing is made then); the placeholder
// goes again when the rename fails. Never throws.
std::error_code moveOntoReservedName(const char* from, const char* to) noexcept;

// The error of an item whose name its drive refuses although the name is a
// valid Linux name: a character Windows does not allow (" * : < > ? \ | or
// a control character) on NTFS and exFAT, a trailing dot or space or a
// device name ("aux.txt") on NTFS mounted with `windows_names`, bytes that
// are not UTF-8. Its own category, so that callers can say so in words;
// `inside` when the refused name is that of an item in a folder being
// copied rather than the folder's own.
std::error_code nameRefusedError(bool inside = false) noexcept;
bool isNameRefused(const std::error_code& error) noexcept;
bool isNameInsideRefused(const std::error_code& error) noexcept;
// How a drive answers a name it refuses: EINVAL (ntfs-3g), ENOENT
// (exfat-fuse), EILSEQ (bytes that are not UTF-8). Only when the folder the
// item was made in exists: a missing folder is ENOENT too.
bool isNameRefusal(int error) noexcept;

// Whether the drive that holds `folder` takes `name` for a new item, asked
// before any byte is copied: an empty file of that name is made in `probe`,
// a new folder of a hidden scratch name in `folder` that the caller chose,
// and both are removed again. nameRefusedError() when the drive refuses the
// name, the system's error when the folder takes no item now (EROFS, EACCES,
// ENAMETOOLONG...), none when it takes it. Drives whose file systems take
// every Linux name (ext4, btrfs, xfs, tmpfs, f2fs, overlay) are not asked.
// Never throws.
std::error_code nameProblemOnDrive(const std::filesystem::path& folder, const std::filesystem::path& probe,
                                   std::string_view name) noexcept;

// Gives `copy`, an item that stands for `original` (the finished
// replacement of a file, or the copy that completes a move to another
// drive), the owner of `original` where this process may set it (as root),
// its group where this user may set it, and its extended attributes of the
// "user." namespace (where both file systems keep them). Links are not
// followed; a link keeps only its owner and group. Whatever cannot be
// carried over is left as it is; never throws. The mode is not touched: a
// change of owner may clear the set-user and set-group bits, so callers set
// the mode after this.
void takeOwnershipOf(const std::filesystem::path& original, const std::filesystem::path& copy) noexcept;

// Gives the finished file `replacement` the permissions of `original`, the
// file it is about to take the place of, so that a replaced file keeps who
// may read and write it and what is noted on it: the owner and the
// "user." extended attributes (takeOwnershipOf), the access mode (without the set-user and set-group
// bits), the group where this user may set it, and the access ACL where the
// file system keeps one (an ACL the replacement inherited from its folder
// goes when the original had none). When the group cannot be carried over,
// the group's permission bits are cleared instead, so no other group gains
// access. A file system that keeps no modes of its own (FAT) is accepted as
// long as the replacement is not more open than the original. Does nothing
// unless both are regular files (links are not followed). Throws when the
// replacement would stay more open than the original.
void takePermissionsOf(const std::filesystem::path& original, const std::filesystem::path& replacement);

// Puts the finished item `finished` at `target` in one rename. A regular file
// at `target` is replaced, after `finished` took its permissions
// (takePermissionsOf); anything else there is left to rename's own rules (a
// folder is replaced only by a folder, and only when empty). When nothing is
// at `target`, moves without replacing what appears meanwhile. On failure
// throws std::filesystem::filesystem_error, and `finished` is where it was.
void placeFinishedItem(const std::filesystem::path& finished, const std::filesystem::path& target);

// Whether an atomic write waits until the file and its folder are on disk.
// Readers never see a partly written file either way; only a file written
// `unsynced` may be lost, or left empty, by a crash of the whole system.
enum class WriteDurability { synced, unsynced };

// Replaces the file at `path` in one step: the bytes go to a new file beside
// it (".<name>.tmp-<UUID>", never ending in ".json"), which is flushed to disk
// (when `synced`) and renamed over the target; the folder is flushed too. On
// failure the temporary file is removed and the previous file, if any, is
// untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         WriteDurability durability = WriteDurability::synced);
// The same through the given temporary file, a new name in the folder of
// `path`: for writers whose leftovers a sweep must know by their name
// (ScratchLedger::saveFile).
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, WriteDurability durability,
                         const std::filesystem::path& temporary);

// Which file a path or directory entry leads to: its device and inode number.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The identity a stat() or lstat() result names.
inline FileIdentity identityOf(const struct stat& info) noexcept {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Whether anything is at `path`, a dangling link included (the link itself
// is looked at, not what it leads to). Never throws.
bool pathExists(const std::filesystem::path& path) noexcept;

// Removes whatever is at `path`, a folder with all it holds, a link itself
// (never what it leads to); failures are ignored. For scratch items of our
// own whose removal may fail without harm. Never throws.
void removeQuietly(const std::filesystem::path& path) noexcept;

// Why nothing can be written into `folder` now, as the system names it: the
// error of making a file there (EROFS on a read-only drive, EACCES without
// permission, ENOENT when the folder is gone), or ENOSPC when less than
// `nearlyFull` is left for us on its drive (a writer that failed there for
// room leaves less than one of its blocks free, and the file system may keep
// a few blocks that no file gets); no error when a file can be made and there
// is room. Makes and removes a hidden empty file of its own. For telling a
// user why a write failed, after it failed. Never throws.
std::error_code folderWriteProblem(const std::filesystem::path& folder) noexcept;
inline constexpr std::uint64_t nearlyFull = 64 * 1024;

// The bytes an ordinary user may still write on the drive that holds `path`
// (statvfs's f_bavail); none when it cannot be told. Never throws.
std::optional<std::uint64_t> availableSpace(const std::filesystem::path& path) noexcept;

// The folder where the drive that holds `path` is mounted: the highest folder
// above `path` (links resolved; from the nearest one that exists) on the
// same device, `path` itself when it is that folder; empty when it cannot be
// told. Never throws.
std::filesystem::path mountPointOf(const std::filesystem::path& path) noexcept;

// For a write into `folder` that failed: throws std::filesystem::filesystem_error
// ("Cannot write", the folder, the code) when the folder takes no file now
// (folderWriteProblem gives EROFS, EACCES, EPERM, ENOSPC or EDQUOT), so that
// the user learns that cause rather than the writer's own words; returns
// otherwise.
void throwIfFolderRefusesWrites(const std::filesystem::path& folder);

// The longest name, in bytes, that the file system holding `folder` takes
// (pathconf's _PC_NAME_MAX, asked of the nearest folder that exists); 255
// when it cannot tell. Never throws.
std::size_t nameLimit(const std::filesystem::path& folder) noexcept;

// Removes the item at a path (removeQuietly) when the holder goes, whatever
// became of it: for a scratch item that must not outlive the step that made
// it. An empty path removes nothing; one that was moved away meanwhile is no
// longer there to remove.
class RemovedOnExit {
 public:
  explicit RemovedOnExit(std::filesystem::path path) : path_(std::move(path)) {}
  ~RemovedOnExit() {
    if (!path_.empty()) removeQuietly(path_);
  }
  RemovedOnExit(const RemovedOnExit&) = delete;
  RemovedOnExit& operator=(const RemovedOnExit&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The size in bytes of the regular file at `path` (links followed); none when
// nothing is there, it cannot be examined or it is not a regular file. Never
// throws.
std::optional<std::int64_t> fileSize(const std::filesystem::path& path) noexcept;

// The file `path` leads to now (following links); none when nothing is there
// or it cannot be examined. Never throws.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) noexcept;

// The whole content of a file of at most `maxSize` bytes. A larger file fails
// with EFBIG, told by its size before anything is read, or by more bytes
// arriving while it is read (a file that grows, a device). A folder fails with
// EISDIR; a path that names nothing fails with ENOENT (or ENOTDIR when a
// parent is not a folder). When `identity` is given it receives the identity
// of the file that was opened, as soon as it is open, so also when reading it
// then fails.
std::string readWholeFile(const std::filesystem::path& path, std::size_t maxSize, FileIdentity* identity = nullptr);

// The content of a regular file owned by `owner`, opened without following a
// symbolic link at the path; none for a link, a non-regular file or another
// user's file. A file that cannot be opened or read for any other reason
// (missing, too many open files, an I/O error...) throws, so that callers can
// tell a refused file from one to try again. One of more than `maxSize`
// bytes fails with EFBIG, told by its size before anything is read.
std::optional<std::string> readOwnedRegularFile(const std::filesystem::path& path, uid_t owner,
                                                std::size_t maxSize = SIZE_MAX);

// Whether `name` is one of writeFileAtomically's temporary files:
// ".<name>.tmp-<UUID>" with a non-empty name and a UUID in the 36-character form.
bool isTemporaryFileName(std::string_view name);

// Removes from `folder` the temporary files that writers killed mid-save left
// behind: entries with a temporary file's name (of the file named `target`
// only, when one is given) that are regular files (a link is not followed,
// and neither it nor what it leads to is removed), owned by this process's
// effective user and last modified more than `minimumAge` before `now`.
// Anything else, and a folder that cannot be listed, is left alone. Returns
// how many were removed. Never throws.
std::size_t removeStaleTemporaries(const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
                                   std::chrono::seconds minimumAge = std::chrono::minutes(1),
                                   std::string_view target = {}) noexcept;

// Thrown by readers that take regular files only when the path names a named
// pipe, a device or a socket: such a thing is refused before any read, since
// reading it could wait for ever or never end.
class NotRegularFileError : public std::runtime_error {
 public:
  explicit NotRegularFileError(const std::filesystem::path& path);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Whether `path` (links followed) is a regular file, looked at without
// opening it: a named pipe is never opened, so the look cannot block.
bool isRegularFile(const std::filesystem::path& path) noexcept;

// The memory readFileInBlocks reads into. A loop over many files keeps one
// and hands it to every read: the program pins malloc's thresholds, so a
// block of a MiB made and freed per file would be given back and faulted in
// again for every file. It grows to what the files need, at most its block
// size, and is never filled with zeros. One thread at a time.
class FileBlockBuffer {
 public:
  explicit FileBlockBuffer(std::size_t blockSize) : blockSize_(blockSize > 0 ? blockSize : 1) {}

  // The least block a file is read in (unless the block size is smaller):
  // a file that reports fewer bytes than it holds (those of /proc and sysfs,
  // and of some FUSE drives, report none) is not read a byte at a time. The
  // memory grows in steps of this size anyway, so a small file costs no more.
  static constexpr std::size_t minimumBlockSize = std::size_t(64) << 10;

  std::size_t blockSize() const { return blockSize_; }
  // The block to read a file of `fileSize` bytes in: the file and one byte
  // more (the read that shows its end), at least minimumBlockSize and at
  // most the block size. Grows the memory when it is too small (the bytes
  // held are not kept).
  std::span<std::byte> blockFor(std::uint64_t fileSize);

 private:
  std::size_t blockSize_;
  std::unique_ptr<std::byte[]> bytes_;
  std::size_t capacity_ = 0;
};

// Reads the regular file at `path` once from start to end in blocks of
// `buffer`'s block size (a file smaller than one block in one block of its
// size and a byte), every block whole but the last (short reads of FUSE are
// filled up), handing each to `onBlock`; `onProgress` gets the fraction read
// after each block. Checks `stop` before each block and throws
// CancellationError. Throws std::system_error for open, stat and read
// failures, EISDIR for a folder, NotRegularFileError for a named pipe, a
// device or a socket (opened without blocking and never read).
void readFileInBlocks(const std::string& path, FileBlockBuffer& buffer, std::stop_token stop,
                      const std::function<void(std::span<const std::byte>)>& onBlock,
                      const std::function<void(double)>& onProgress = {});

// The same with a buffer of its own for this one file, in blocks of
// `blockSize` bytes.
void readFileInBlocks(const std::string& path, std::size_t blockSize, std::stop_token stop,
                      const std::function<void(std::span<const std::byte>)>& onBlock,
                      const std::function<void(double)>& onProgress = {});

}  // namespace palvex
