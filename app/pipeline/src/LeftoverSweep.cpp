#include "palvex/pipeline/LeftoverSweep.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ScratchFolder.hpp"
#include "palvex/support/ScratchHold.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace fs = std::filesystem;

namespace palvex {

namespace {

using Record = ScratchLedger::Record;

// The container's folders that no other program writes into.
constexpr const char* kOwnFolders[] = {"config", "state", "results"};

// When an item was made or last renamed: its status-change time, which no
// copy of times from a source can set back.
Date changed(const struct stat& info) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(info.st_ctim.tv_sec) +
                                                         std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
}

// Whose items a swept folder holds.
enum class FolderOwner {
  program,  // a folder of the container that only the program writes
  shared,   // a folder of the user's that the program wrote scratch items into
  trash,    // the records folder of the home Trash: only the program's claims are touched
};

// Sends an item under a recorded hidden name that the sweep cannot prove the
// program made to the Trash of its drive: it may be the user's, so it is
// never removed. False when the Trash refuses it (it then stays where it is).
bool trashUnproven(const fs::path& item, LeftoverSweepReport& report) {
  try {
    Trash::forItem(item).trash(item);
    ++report.trashedUnproven;
    return true;
  } catch (const std::exception& error) {
    Log::file().error("Cannot move an item that looks like a leftover temporary to the Trash", error);
    return false;
  }
}

// Removes a leftover scratch item the program made: a file, or a folder with
// everything in it. False when it cannot.
bool removeScratch(const fs::path& item, LeftoverSweepReport& report) {
  std::error_code removeError;
  fs::remove_all(item, removeError);
  if (removeError) {
    Log::file().error("Cannot remove a leftover temporary", std::system_error(removeError));
    return false;
  }
  ++report.removedTemporaries;
  return true;
}

// Sweeps one folder; true when a temporary too young to remove is still there.
// Only what the program provably made is touched: in the container's own
// folders every temporary (only the program writes there); in a shared folder
// or the Trash's records a scratch item whose name bears the container's
// stamp. Anything else there, however it is named, may be another program's
// save in progress or the user's file and stays where it is. The items in
// `setAside` are settled by their own records.
bool sweepFolder(const std::string& folder, Date now, Date startedAt, OtherRuns others, FolderOwner owner,
                 const ScratchLedger& ledger, const std::set<std::string>& setAside, LeftoverSweepReport& report) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return false;  // the folder is gone or closed to us: nothing to watch
  bool keep = false;
  const uid_t uid = ::getuid();
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    const bool scratch = name.starts_with(ScratchLedger::temporaryPrefix);
    if (!scratch && !isTemporaryFileName(name)) continue;
    if (owner != FolderOwner::program && !(scratch && ledger.isOwnScratchName(name))) continue;
    if (setAside.contains(entry.path().string())) continue;
    struct stat info;
    if (::lstat(entry.path().c_str(), &info) != 0 || info.st_uid != uid) continue;
    // A save's temporary is only ever a plain file.
    if (!scratch && !S_ISREG(info.st_mode)) continue;
    const Date modified = Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    // Ours (made before this process started) and abandoned: its maker has
    // ended, or it has not been touched for longer than any work pauses.
    const bool abandoned = others == OtherRuns::none || now - modified >= ScratchLedger::minimumAge;
    if (changed(info) >= startedAt || !abandoned) {
      keep = true;
      continue;
    }
    // A held folder is in use (a copy being written into it), however old it
    // looks; one that is not is held by the sweep while it goes.
    UniqueFd taken;
    if (S_ISDIR(info.st_mode)) {
      taken = ScratchHold::take(entry.path());
      if (!taken) {
        keep = true;
        continue;
      }
    }
    if (scratch && name.ends_with(Trash::claimSuffix)) {
      // A Trash record's claim: the record goes too when its move never happened.
      Trash::settleLeftoverClaim(entry.path());
      ++report.removedTemporaries;
    } else if (!removeScratch(entry.path(), report)) {
      keep = true;
    }
  }
  return keep;
}

bool isFolder(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Renames a parked item to "<name> (recovered)<extension>" beside its old
// name, the first such name that is free. A folder keeps its whole name.
std::error_code keepBesideOriginal(const Record& record) {
  const FileURL original = FileURL::path(record.original);
  const bool folder = isFolder(record.path);
  const std::string base = folder ? original.lastPathComponent() : OutputPlacement::baseName(original);
  const std::string extension = folder ? std::string() : OutputPlacement::fullExtension(original);
  const FileURL visible = UniqueName::available(original.deletingLastPathComponent(), base + " (recovered)", extension);
  return tryMoveWithoutReplacing(record.path, visible.path());
}

// Settles one parked item; true when its record must stay. A parked item is
// never removed here: whatever holds its old name now (its replacement, or a
// new item the user made after the run was killed) does not say that the
// parked item is no longer wanted. So it goes back to its old name when that
// is free, else into the Trash as the item of that name (the user can put it
// back from there), else, when the Trash refuses it, beside that name under a
// visible one.
bool settleParked(const Record& record, Date startedAt, LeftoverSweepReport& report) {
  struct stat info;
  if (::lstat(record.path.c_str(), &info) != 0) return false;  // put back or removed by its transfer
  if (changed(info) >= startedAt) return true;                  // a transfer of this process may still need it
  if (!pathExists(record.original)) {
    const std::error_code error = tryMoveWithoutReplacing(record.path, record.original);
    if (!error) {
      ++report.restoredParked;
      return false;
    }
    if (error != std::errc::file_exists) {
      Log::file().error("Cannot put a parked item back", std::system_error(error));
      return true;
    }
    // The name was taken meanwhile: the item goes aside like any other.
  }
  try {
    Trash::forItem(record.path).trash(record.path, record.original);
    ++report.trashedParked;
    return false;
  } catch (const std::exception& error) {
    Log::file().error("Cannot move a parked item whose name is taken to the Trash", error);
  }
  if (const std::error_code error = keepBesideOriginal(record)) {
    Log::file().error("Cannot give a parked item a visible name", std::system_error(error));
    return true;
  }
  Log::file().warning("A parked item whose old name is taken was renamed \"<name> (recovered)\" beside it");
  ++report.recoveredParked;
  return false;
}

// Settles an item an overwrite set aside; true when its record must stay.
// Only the replacement that never took the name is removed, and only when it
// is exactly the one recorded (its inode, size and modification time: the
// drive may come back under another device number, so that is not compared)
// under a name bearing the container's stamp. The original (its inode as
// recorded) is settled like a parked item: back to its name when that is
// empty, else into the Trash as the item of that name. Anything else there,
// and whatever a record of an earlier run (which lacks the replacement's
// identity) cannot prove, goes to the Trash.
bool settleSetAside(const Record& record, const ScratchLedger& ledger, Date startedAt, LeftoverSweepReport& report) {
  struct stat info;
  if (::lstat(record.path.c_str(), &info) != 0) return false;  // settled by its overwrite
  if (changed(info) >= startedAt) return true;                  // an overwrite of this process may still need it
  const fs::path item(record.path);
  const bool replacement = record.replacement && *record.replacement == ScratchLedger::LastingIdentity::of(info) &&
                           static_cast<std::uint64_t>(info.st_ino) != record.identity.inode;
  if (replacement && ledger.isOwnScratchName(item.filename().string()))
    return !removeScratch(item, report);
  if (static_cast<std::uint64_t>(info.st_ino) == record.identity.inode) return settleParked(record, startedAt, report);
  trashUnproven(item, report);
  return false;
}

// Settles a name a placement reserved on a drive without RENAME_NOREPLACE;
// true when its record must stay. What a kill left there before the finished
// item took the name is removed when it is exactly the recorded placeholder:
// an empty file or an empty folder of this user whose modification time is
// the recorded mark. Anything else under the name (the finished item, an item
// of the user's) stays, and so does a name a placement of this process holds.
// While the name's folder is missing (its drive is not plugged in) the record
// waits.
bool settleReserved(const Record& record, const ScratchLedger& ledger, LeftoverSweepReport& report) {
  if (ledger.holdsReserved(record.path)) return true;
  struct stat info;
  if (::lstat(record.path.c_str(), &info) != 0) {
    return errno != ENOENT || !isFolder(fs::path(record.path).parent_path().string());
  }
  if (info.st_mtim.tv_sec != record.mark || info.st_mtim.tv_nsec != 0 || info.st_uid != ::getuid()) return false;
  int removed = -1;
  if (S_ISREG(info.st_mode) && info.st_size == 0) {
    removed = ::unlink(record.path.c_str());
  } else if (S_ISDIR(info.st_mode)) {
    removed = ::rmdir(record.path.c_str());  // refuses a folder that is not empty
    if (removed != 0 && (errno == ENOTEMPTY || errno == EEXIST)) return false;
  } else {
    return false;
  }
  if (removed != 0) {
    Log::file().error("Cannot remove a placeholder left at a reserved name",
                      std::system_error(errno, std::generic_category()));
    return true;
  }
  ++report.removedPlaceholders;
  return false;
}

// Settles one record; true when it must stay to be settled by a later sweep.
struct RecordSettler {
  Date now;
  Date startedAt;
  OtherRuns others;
  const ScratchLedger& ledger;
  std::set<std::string> setAside;     // set-aside items, settled by their own records
  std::set<std::string> sweptFolders;  // folders swept already by this sweep
  LeftoverSweepReport& report;

  bool settle(const Record& record) {
    switch (record.kind) {
      case Record::Kind::folder:
        if (!sweptFolders.insert(record.path).second) return false;
        return sweepFolder(record.path, now, startedAt, others, FolderOwner::shared, ledger, setAside, report);
      case Record::Kind::parked:
        return settleParked(record, startedAt, report);
      case Record::Kind::setAside:
        return settleSetAside(record, ledger, startedAt, report);
      case Record::Kind::reserved:
        return settleReserved(record, ledger, report);
    }
    return true;  // a kind this sweep does not know stays for one that does
  }
};

void logReport(const LeftoverSweepReport& report) {
  if (report.removedTemporaries + report.restoredParked + report.trashedParked + report.recoveredParked +
          report.trashedUnproven >
      0) {
    Log::file().info("Swept what a killed run left: " + std::to_string(report.removedTemporaries) +
                     " temporaries removed, " + std::to_string(report.restoredParked) + " parked items put back, " +
                     std::to_string(report.trashedParked + report.recoveredParked) + " set aside, " +
                     std::to_string(report.trashedUnproven) + " unproven items at recorded names moved to the Trash");
  }
  if (report.removedScratchFolders > 0) {
    Log::file().info("Removed " + std::to_string(report.removedScratchFolders) +
                     " scratch folders of ended runs from the temporary folder");
  }
  if (report.removedPlaceholders > 0) {
    Log::file().info("Removed " + std::to_string(report.removedPlaceholders) +
                     " empty placeholders a killed run left at reserved names");
  }
}

}  // namespace

LeftoverSweepReport sweepLeftovers(const FileURL& container, Date now, Date startedAt, OtherRuns others) {
  LeftoverSweepReport report;
  try {
    ScratchLedger ledger(container);
    ledger.rewrite(
        [&](const std::vector<Record>& records) {
          RecordSettler settler{now, startedAt, others, ledger, {}, {}, report};
          for (const Record& record : records) {
            if (record.kind == Record::Kind::setAside) settler.setAside.insert(record.path);
          }
          std::vector<Record> kept;
          for (const Record& record : records) {
            if (settler.settle(record)) kept.push_back(record);
          }
          return kept;
        },
        // At a start nothing of this process is in the ledger yet.
        startedAt == Date::max() ? ScratchLedger::NotedFolders::forget : ScratchLedger::NotedFolders::keep);
  } catch (const std::exception& error) {
    Log::file().error("Cannot sweep leftover scratch items", error);
  }
  // The container's folders that only the program writes hold the
  // temporaries of its saves (settings, records, the ledger itself, results);
  // the request folder is the file manager's too and sweeps itself.
  for (const char* folder : kOwnFolders) {
    try {
      sweepFolder(container.appending(folder, true).path(), now, startedAt, others, FolderOwner::program,
                  ScratchLedger(container), {}, report);
    } catch (const std::exception& error) {
      Log::file().error("Cannot sweep leftover temporaries of the container", error);
    }
  }
  // The home Trash's records folder, where trashing claims record names.
  try {
    sweepFolder(Trash::current().infoFolder().string(), now, startedAt, others, FolderOwner::trash,
                ScratchLedger(container), {}, report);
  } catch (const std::exception& error) {
    Log::file().error("Cannot sweep the claims left in the Trash", error);
  }
  // Our scratch folders and the tools' temporaries in the temporary folder.
  report.removedScratchFolders = ScratchFolder::sweepEnded(ScratchLedger(container), ScratchFolder::temporaryFolder());
  logReport(report);
  return report;
}

}  // namespace palvex
