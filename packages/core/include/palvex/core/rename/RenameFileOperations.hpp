#pragma once

// The file-system access of a rename transaction, behind a small interface so
// tests can make a chosen move fail. The default works on the real disk.

#include <compare>
#include <cstdint>
#include <optional>
#include <system_error>

#include "palvex/support/FileSystem.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class RenameFileOperations {
 public:
  virtual ~RenameFileOperations() = default;

  // Whether an entry is at the location, a dangling symbolic link included (a
  // final link is not followed). An entry that cannot be examined counts as
  // present.
  virtual bool exists(const FileURL& url) = 0;

  // The file the entry at the location leads to (a final link not followed);
  // none when there is no entry or it cannot be examined.
  virtual std::optional<FileIdentity> identity(const FileURL& url) = 0;

  // Moves an entry to a new name, never replacing one that is there: an
  // existing destination fails with EEXIST. Empty on success.
  virtual std::error_code move(const FileURL& from, const FileURL& to) = 0;
};

// The real file system. Moves are support's tryMoveWithoutReplacing:
// renameat2 with RENAME_NOREPLACE; where the file system does not support that
// flag, a hard link to the new name and removal of the old one (which refuses
// an existing destination in the same way).
class SystemRenameFileOperations final : public RenameFileOperations {
 public:
  bool exists(const FileURL& url) override;
  std::optional<FileIdentity> identity(const FileURL& url) override;
  std::error_code move(const FileURL& from, const FileURL& to) override;

  // The fallback on its own: hard link, then removal of the old name.
  static std::error_code moveByLinking(const FileURL& from, const FileURL& to);
};

// The process-wide real file system.
RenameFileOperations& defaultRenameFileOperations();

}  // namespace palvex
