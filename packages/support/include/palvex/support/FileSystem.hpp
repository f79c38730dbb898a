#pragma once

// Small file-system steps with the guarantees documents and shared folders
// rely on. Every failure throws std::filesystem::filesystem_error (a
// std::system_error) carrying the errno value and the path.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace palvex {

// Creates the folder and any missing parents, each with `mode` (less the
// umask). A folder that exists already, or a link to one, counts as success;
// anything else in the way fails with ENOTDIR. Nothing below the first
// failing component is created.
void createDirectories(const std::filesystem::path& path, mode_t mode = 0700);

// Renames `from` to `to` but never replaces what is at `to` (EEXIST). Uses
// renameat2(RENAME_NOREPLACE); where the file system lacks it, link + unlink
// (which cannot move folders).
void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// The same, reporting the failure as an error code instead of throwing.
std::error_code tryMoveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
// The fallback on its own: link + unlink, refusing an existing destination.
std::error_code moveByLinking(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Replaces the file at `path` in one step: the bytes go to a new file beside
// it (".<name>.tmp-<UUID>", never ending in ".json"), which is flushed to disk
// and renamed over the target; the folder is flushed too. On failure the
// temporary file is removed and the previous file, if any, is untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The whole content of a file. A folder fails with EISDIR; a path that names
// nothing fails with ENOENT (or ENOTDIR when a parent is not a folder).
std::string readWholeFile(const std::filesystem::path& path);

// The content of a regular file owned by `owner`, opened without following a
// symbolic link at the path; none for a link, a non-regular file or another
// user's file. A file that cannot be opened or read for any other reason
// (missing, too many open files, an I/O error...) throws, so that callers can
// tell a refused file from one to try again.
std::optional<std::string> readOwnedRegularFile(const std::filesystem::path& path, uid_t owner);

}  // namespace palvex
