#include "palvex/pipeline/FileOperations.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ScratchLedger.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/support/FileCopy.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"

namespace fs = std::filesystem;

namespace palvex::FileOperations {

namespace {

std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Whether two folder paths lead to the same folder (by device and inode), as
// a path through a symbolic link to it does.
bool sameFolder(const FileURL& first, const FileURL& second) {
  const auto identity = fileIdentity(first.path());
  return identity && identity == fileIdentity(second.path());
}

// True when `item` is a folder (not a link to one) and `destination` is that
// folder or lies somewhere inside it.
bool destinationInsideItem(const FileURL& item, const FileURL& destination) {
  struct stat info;
  if (::lstat(item.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  const auto folder = realPath(item.path());
  const auto target = realPath(destination.path());
  if (!folder || !target) return false;
  if (*folder == "/") return true;
  return *target == *folder || target->starts_with(*folder + "/");
}

// Copies `source` into the folder under a hidden temporary name and renames
// the finished copy to `target`, never replacing. On failure nothing is left.
std::error_code copyIntoPlace(const FileURL& source, const FileURL& target, const FileURL& folder,
                              CopyKeeps keeps = CopyKeeps::permissions) {
  const FileURL temporary = ScratchLedger::scratchURL(folder);
  // A name the drive refuses fails before anything is copied.
  std::error_code error = nameProblemOnDrive(folder.path(), temporary.path(), target.lastPathComponent());
  if (!error) error = tryCopyTree(source.path(), temporary.path(), keeps);
  if (!error) error = tryMoveWithoutReplacing(temporary.path(), target.path());
  if (error) removeQuietly(temporary.path());
  return error;
}

std::error_code transferItem(Kind kind, const FileURL& source, const FileURL& target, const FileURL& folder) {
  if (kind == Kind::copy) return copyIntoPlace(source, target, folder);
  std::error_code error = tryMoveWithoutReplacing(source.path(), target.path());
  if (error != std::errc::cross_device_link) return error;
  // Another file system: a whole copy in place first (every byte checked),
  // then the source goes; a copy that failed leaves the source as it was.
  if ((error = copyIntoPlace(source, target, folder, CopyKeeps::everything))) return error;
  std::error_code removeError;
  fs::remove_all(source.path(), removeError);
  if (removeError) {
    // The item is complete at its destination; what is left of the source
    // stays where it was rather than losing the only copy.
    Log::file().error("Cannot remove a moved item's source", std::system_error(removeError));
  }
  return {};
}

// The bytes of the regular files in the item (links not followed), for
// telling how much room it needs.
std::int64_t itemSize(const fs::path& item) {
  struct stat info {};
  if (::lstat(item.c_str(), &info) != 0) return 0;
  if (S_ISREG(info.st_mode)) return static_cast<std::int64_t>(info.st_size);
  if (!S_ISDIR(info.st_mode)) return 0;
  std::int64_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator entries(item, error), end; !error && entries != end; entries.increment(error)) {
    if (::lstat(entries->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) total += info.st_size;
  }
  return total;
}

// Why `item` did not arrive in `folder`: a full or read-only drive, or a
// name the drive refuses, in words that name the drive and the item (and for
// a full one what the item needs), anything else in the system's words.
ActionFailure failure(const FileURL& item, const std::error_code& error, const FileURL& folder) {
  if (isNameRefused(error)) {
    return {item, nameRefusedText(folder.path(), item.lastPathComponent(), isNameInsideRefused(error))};
  }
  if (error == std::errc::no_space_on_device || error == std::errc::read_only_file_system) {
    const auto needed = error == std::errc::no_space_on_device ? std::optional(itemSize(item.path())) : std::nullopt;
    if (auto text = driveProblemText(error, folder.path(), item.lastPathComponent(), needed)) {
      return {item, std::move(*text)};
    }
  }
  return {item, error.message()};
}

// A replaced item parked beside its old name, and the step that replaced it.
struct ParkedItem {
  FileURL parked;
  FileURL target;
  std::size_t stepIndex;
};

void removeParked(const ParkedItem& item) {
  std::error_code error;
  fs::remove_all(item.parked.path(), error);
  if (error) Log::file().error("Cannot remove a replaced item", std::system_error(error));
}

// Once no cancel decision can come: a move can still be undone, so the items
// it replaced go to the Trash of their drive, named and recorded as the items
// that lay at their targets (the user finds them there too); a copy has no
// undo, and its replaced items go. Returns false when a move's replaced item
// could not go to the Trash and was removed.
bool settleParked(const std::vector<ParkedItem>& parkedItems, std::vector<Step>& steps, Kind kind) {
  bool kept = true;
  for (const ParkedItem& item : parkedItems) {
    if (kind == Kind::move) {
      try {
        const fs::path parked(item.parked.path());
        const fs::path landed = Trash::forItem(parked).trash(parked, item.target.path());
        steps[item.stepIndex].replaced = FileURL::path(landed.native(), item.target.isDirectory());
        continue;
      } catch (const std::exception& error) {
        Log::file().error("Cannot move a replaced item to the Trash", error);
        kept = false;
      }
    }
    removeParked(item);
  }
  return kept;
}

// Undoes the steps, last first; after the step that replaced an item, that
// item goes back to its name.
void rollbackRestoring(const std::vector<Step>& steps, const std::vector<ParkedItem>& parkedItems, Kind kind) {
  for (std::size_t i = steps.size(); i-- > 0;) {
    rollback({steps[i]}, kind);
    for (const ParkedItem& item : parkedItems) {
      if (item.stepIndex != i) continue;
      if (const auto error = tryMoveWithoutReplacing(item.parked.path(), item.target.path())) {
        Log::file().error("Cannot put a replaced item back", std::system_error(error));
      }
    }
  }
}

}  // namespace

TransferResult transfer(const std::vector<FileURL>& items, const FileURL& destination, Kind kind,
                        ConflictResolver& resolver, std::stop_token stop) {
  TransferResult result;
  std::vector<ParkedItem> parkedItems;
  const FileURL folder = destination.withDirectoryFlag(true);
  const auto count = static_cast<std::int64_t>(items.size());

  for (std::int64_t i = 0; i < count; ++i) {
    if (stop.stop_requested()) break;
    const FileURL& item = items[static_cast<std::size_t>(i)];
    FileURL target = folder.appending(item.lastPathComponent());

    if (item.path() == target.path() || sameFolder(item.deletingLastPathComponent(), folder)) {
      if (kind == Kind::move) continue;
      target = UniqueName::available(folder, item.deletingPathExtensionName(), item.pathExtension());
    } else if (destinationInsideItem(item, folder)) {
      result.failures.push_back({item, L10n::format("error.transferIntoItself %@", item.lastPathComponent())});
      continue;
    }

    std::optional<FileURL> parked;
    if (item.path() != target.path() && pathExists(target.path())) {
      switch (resolver.decision(target, count - i - 1, stop)) {
        case ConflictDecision::keepBoth:
          target = UniqueName::available(folder, item.deletingPathExtensionName(), item.pathExtension());
          break;
        case ConflictDecision::replace: {
          // Recorded before it moves: a kill before the transfer ends would
          // otherwise leave the replaced item hidden for good.
          const FileURL parking = ScratchLedger::parkingURL(folder);
          try {
            ScratchLedger::current().noteParked(parking, target);
          } catch (const ScratchRecordError& error) {
            result.failures.push_back({item, userReasonOf(error)});
            continue;
          }
          if (const auto error = tryMoveWithoutReplacing(target.path(), parking.path())) {
            result.failures.push_back(failure(item, error, folder));
            continue;
          }
          parked = parking;
          break;
        }
        case ConflictDecision::skip:
          continue;
        case ConflictDecision::cancel:
          rollbackRestoring(result.done, parkedItems, kind);
          result.done.clear();
          result.cancelled = true;
          return result;
      }
    }

    if (const auto error = transferItem(kind, item, target, folder)) {
      if (parked) {
        if (const auto backError = tryMoveWithoutReplacing(parked->path(), target.path())) {
          Log::file().error("Cannot put a replaced item back", std::system_error(backError));
        }
      }
      result.failures.push_back(failure(item, error, folder));
      continue;
    }
    if (parked) parkedItems.push_back({*parked, target, result.done.size()});
    result.done.push_back({item, target});
  }
  result.replacedItemsKept = settleParked(parkedItems, result.done, kind);
  return result;
}

void rollback(const std::vector<Step>& steps, Kind kind) {
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    std::error_code error;
    if (kind == Kind::move) {
      error = tryMoveWithoutReplacing(step->destination.path(), step->source.path());
      if (error == std::errc::cross_device_link) {
        error = copyIntoPlace(step->destination, step->source, step->source.deletingLastPathComponent(),
                              CopyKeeps::everything);
        if (!error) fs::remove_all(step->destination.path(), error);
      }
    } else {
      fs::remove_all(step->destination.path(), error);
    }
    if (error) {
      Log::file().error("Cannot undo a transferred item", std::system_error(error));
      continue;
    }
    if (!step->replaced) continue;
    try {
      const fs::path kept(step->replaced->path());
      Trash::holding(kept).restore(kept);
    } catch (const std::exception& failure) {
      Log::file().error("Cannot put a replaced item back", failure);
    }
  }
}

}  // namespace palvex::FileOperations
