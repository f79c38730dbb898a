#include "palvex/pipeline/FileOperations.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/support/FileCopy.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ScratchHold.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/support/Text.hpp"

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

// Copies `source` into the folder, inside a held hidden scratch folder (no
// sweep takes it while it is written), and renames the finished copy to
// `target`, never replacing. On failure nothing is left.
std::error_code copyIntoPlace(const FileURL& source, const FileURL& target, const FileURL& folder,
                              CopyKeeps keeps = CopyKeeps::permissions) {
  const ScratchHold hold(folder);
  if (hold.error()) return hold.error();
  const FileURL temporary = FileURL::path((hold.path() / target.lastPathComponent()).string());
  // A name the drive refuses fails before anything is copied (asked in a
  // folder of its own inside the hold).
  std::error_code error = nameProblemOnDrive(folder.path(), hold.path() / "name", target.lastPathComponent());
  if (!error) error = tryCopyTree(source.path(), temporary.path(), keeps);
  if (!error) error = tryMoveWithoutReplacing(temporary.path(), target.path());
  if (error) removeQuietly(temporary.path());
  return error;
}

// Why a moved item's source could not be removed once copied, where the
// item's own folder, a folder inside it or their drive tells it already: a
// read-only drive (EROFS) or a folder this user may not change (EACCES,
// EPERM), with the folder that refuses. None where nothing tells.
struct FixedSource {
  std::error_code error;
  fs::path folder;
};

std::optional<FixedSource> sourceFixedBy(const fs::path& item) {
  const auto refusing = [](const fs::path& folder) -> std::optional<FixedSource> {
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return std::nullopt;
    const int number = errno;
    if (number != EROFS && number != EACCES && number != EPERM) return std::nullopt;
    return FixedSource{{number, std::generic_category()}, folder};
  };
  if (auto fixed = refusing(item.parent_path())) return fixed;
  struct stat info {};
  if (::lstat(item.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  if (auto fixed = refusing(item)) return fixed;
  std::error_code error;
  for (fs::recursive_directory_iterator entries(item, error), end; !error && entries != end; entries.increment(error)) {
    std::error_code typeError;
    if (entries->symlink_status(typeError).type() != fs::file_type::directory) continue;
    if (auto fixed = refusing(entries->path())) return fixed;
  }
  return std::nullopt;
}

// Why a source could not be removed, in a few words.
std::string removalReason(const std::error_code& error) {
  if (error == std::errc::read_only_file_system) return L10n::string("transfer.reason.readOnly");
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return L10n::string("transfer.reason.permission");
  }
  return error.message();
}

// The name a drive is known by: the last part of the folder it is mounted at.
std::string driveName(const FileURL& folder) {
  const fs::path mountPoint = mountPointOf(folder.path());
  if (mountPoint.empty()) return folder.lastPathComponent();
  return lossyUTF8(mountPoint.has_filename() ? mountPoint.filename().string() : mountPoint.string());
}

// How an item arrived, or why it did not.
struct Arrival {
  std::error_code error;
  // A move to another drive: the copy is in place and its source is still
  // there, to go once the drive has the copy on its disk.
  bool copied = false;
  // Set with `error` when the move was refused before anything was copied,
  // because the source could not have been removed.
  std::optional<fs::path> fixedFolder = std::nullopt;
};

Arrival transferItem(Kind kind, const FileURL& source, const FileURL& target, const FileURL& folder) {
  if (kind == Kind::copy) return {copyIntoPlace(source, target, folder)};
  std::error_code error = tryMoveWithoutReplacing(source.path(), target.path());
  if (error != std::errc::cross_device_link) return {error};
  // Another file system: a copy and a removal. A source that could not be
  // removed would leave the item twice and the move half done: where its
  // folder or drive already refuses, nothing is copied.
  if (auto fixed = sourceFixedBy(source.path())) return {fixed->error, false, fixed->folder};
  // A whole copy in place (every byte checked); the source stays until the
  // batch's copies are on the destination's disk.
  if ((error = copyIntoPlace(source, target, folder, CopyKeeps::everything))) return {error};
  return {{}, true};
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

// A move refused because its source could not have been removed.
ActionFailure sourceStaysFailure(const FileURL& item, const std::error_code& error, const fs::path& folder) {
  return {item, L10n::format("transfer.problem.sourceStays %@ %@ %@", item.lastPathComponent(),
                             lossyUTF8(folder.filename().string()), removalReason(error))};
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
// item goes back to its name. A move to another drive whose source is still
// there (`copied`) is undone as a copy.
void rollbackRestoring(const std::vector<Step>& steps, const std::vector<ParkedItem>& parkedItems, Kind kind,
                       const std::vector<std::size_t>& copied) {
  for (std::size_t i = steps.size(); i-- > 0;) {
    const bool onlyCopied = std::find(copied.begin(), copied.end(), i) != copied.end();
    rollback({steps[i]}, onlyCopied ? Kind::copy : kind);
    for (const ParkedItem& item : parkedItems) {
      if (item.stepIndex != i) continue;
      if (const auto error = tryMoveWithoutReplacing(item.parked.path(), item.target.path())) {
        Log::file().error("Cannot put a replaced item back", std::system_error(error));
      }
    }
  }
}

// Ends the moves to another drive of a batch, whose copies are in place
// under their final names (`copied`: their steps): once the destination's
// drive has written them to its disk, with the folders made and the renames
// (one sync for the batch), their sources go. When the drive cannot say the
// copies are on its disk, each copy goes instead (with the item it replaced
// put back) and its source stays: the item fails. A source that cannot be
// removed (wholly) leaves its item failed too, with the copy in place and
// the reason. Returns the steps that are no longer done.
std::vector<bool> finishMovesAcrossDrives(TransferResult& result, std::vector<ParkedItem>& parkedItems,
                                          const std::vector<std::size_t>& copied, const DriveSync& drive,
                                          const FileURL& folder) {
  std::vector<bool> undone(result.done.size(), false);
  if (copied.empty()) return undone;
  const std::error_code synced = drive.sync();
  if (synced) Log::file().error("Cannot write the moved items to the destination's disk", std::system_error(synced));
  for (const std::size_t index : copied) {
    const Step& step = result.done[index];
    if (synced) {
      removeQuietly(step.destination.path());
      for (auto parked = parkedItems.begin(); parked != parkedItems.end(); ++parked) {
        if (parked->stepIndex != index) continue;
        if (const auto error = tryMoveWithoutReplacing(parked->parked.path(), parked->target.path())) {
          Log::file().error("Cannot put a replaced item back", std::system_error(error));
        }
        parkedItems.erase(parked);
        break;
      }
      result.failures.push_back(failure(step.source, synced, folder));
      undone[index] = true;
      continue;
    }
    std::error_code removeError;
    fs::remove_all(step.source.path(), removeError);
    if (!removeError) continue;
    // The item is whole at its destination; what is left of the source stays
    // where it was, and the move is not a success.
    Log::file().error("Cannot remove a moved item's source", std::system_error(removeError));
    result.failures.push_back({step.source, L10n::format("transfer.problem.sourceKept %@ %@ %@",
                                                         step.source.lastPathComponent(), driveName(folder),
                                                         removalReason(removeError))});
    undone[index] = true;
  }
  return undone;
}

}  // namespace

TransferResult transfer(const std::vector<FileURL>& items, const FileURL& destination, Kind kind,
                        ConflictResolver& resolver, std::stop_token stop) {
  TransferResult result;
  std::vector<ParkedItem> parkedItems;
  std::vector<std::size_t> copied;  // moves to another drive whose sources are still there
  const FileURL folder = destination.withDirectoryFlag(true);
  // Opened before anything is written, so that its sync tells every failed
  // write-back of the batch.
  const std::optional<DriveSync> drive =
      kind == Kind::move ? std::optional<DriveSync>(std::in_place, folder.path()) : std::nullopt;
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
          rollbackRestoring(result.done, parkedItems, kind, copied);
          result.done.clear();
          result.cancelled = true;
          return result;
      }
    }

    const Arrival arrival = transferItem(kind, item, target, folder);
    if (arrival.error) {
      if (parked) {
        if (const auto backError = tryMoveWithoutReplacing(parked->path(), target.path())) {
          Log::file().error("Cannot put a replaced item back", std::system_error(backError));
        }
      }
      result.failures.push_back(arrival.fixedFolder ? sourceStaysFailure(item, arrival.error, *arrival.fixedFolder)
                                                    : failure(item, arrival.error, folder));
      continue;
    }
    if (parked) parkedItems.push_back({*parked, target, result.done.size()});
    if (arrival.copied) copied.push_back(result.done.size());
    result.done.push_back({item, target});
  }
  const std::vector<bool> undone =
      drive ? finishMovesAcrossDrives(result, parkedItems, copied, *drive, folder) : std::vector<bool>();
  result.replacedItemsKept = settleParked(parkedItems, result.done, kind);
  if (std::find(undone.begin(), undone.end(), true) != undone.end()) {
    std::vector<Step> done;
    for (std::size_t i = 0; i < result.done.size(); ++i) {
      if (!undone[i]) done.push_back(std::move(result.done[i]));
    }
    result.done = std::move(done);
  }
  return result;
}

namespace {

void restoreReplaced(const Step& step) {
  if (!step.replaced) return;
  try {
    const fs::path kept(step.replaced->path());
    Trash::holding(kept).restore(kept);
  } catch (const std::exception& failure) {
    Log::file().error("Cannot put a replaced item back", failure);
  }
}

}  // namespace

void rollback(const std::vector<Step>& steps, Kind kind) {
  // Moves back to another drive: copied back first, then the moved items go
  // once that drive has the copies on its disk (one sync per drive, opened
  // before its first copy).
  struct Drive {
    std::uint64_t device;
    std::unique_ptr<DriveSync> sync;
    std::optional<std::error_code> synced = std::nullopt;
  };
  std::vector<Drive> drives;
  std::vector<std::pair<const Step*, std::size_t>> copiedBack;  // and its drive
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    std::error_code error;
    if (kind == Kind::move) {
      error = tryMoveWithoutReplacing(step->destination.path(), step->source.path());
      const FileURL folder = step->source.deletingLastPathComponent();
      const auto identity = error == std::errc::cross_device_link ? fileIdentity(folder.path()) : std::nullopt;
      if (identity) {
        auto drive = std::find_if(drives.begin(), drives.end(),
                                  [&](const Drive& known) { return known.device == identity->device; });
        if (drive == drives.end()) {
          drive = drives.insert(drives.end(), {identity->device, std::make_unique<DriveSync>(folder.path())});
        }
        error = copyIntoPlace(step->destination, step->source, folder, CopyKeeps::everything);
        if (!error) {
          copiedBack.emplace_back(&*step, static_cast<std::size_t>(drive - drives.begin()));
          continue;
        }
      }
    } else {
      fs::remove_all(step->destination.path(), error);
    }
    if (error) {
      Log::file().error("Cannot undo a transferred item", std::system_error(error));
      continue;
    }
    restoreReplaced(*step);
  }
  for (const auto& [step, index] : copiedBack) {
    Drive& drive = drives[index];
    if (!drive.synced) drive.synced = drive.sync->sync();
    std::error_code error = *drive.synced;
    if (error) {
      // Not known to be on the disk: the moved item stays where it is.
      removeQuietly(step->source.path());
      Log::file().error("Cannot write an item moved back to its disk", std::system_error(error));
      continue;
    }
    fs::remove_all(step->destination.path(), error);
    if (error) {
      Log::file().error("Cannot undo a transferred item", std::system_error(error));
      continue;
    }
    restoreReplaced(*step);
  }
}

}  // namespace palvex::FileOperations
