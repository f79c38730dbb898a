#pragma once

// Where our hidden scratch items may have been left behind. Outputs are
// written beside their sources under a hidden temporary name
// (".palvex-tmp-<UUID>…") and renamed into place only when finished; an item
// being replaced during a transfer is parked under a hidden sibling name
// (".palvex-replace-<UUID>") until the transfer can no longer be cancelled.
// A process killed in between leaves those hidden items behind, anywhere on
// disk; the ledger remembers the folders and parked items so that the next
// start can sweep them (sweepLeftoverScratch).
//
// The ledger is the file "state/scratch-ledger" in the container: records of
// a kind byte and NUL-terminated paths ("T" folder, "P" parked item and the
// name it was parked from), so any path bytes fit. Every access holds an
// exclusive flock on "state/scratch-ledger.lock", so appends from several
// threads or processes and the sweep's rewrite never lose each other's
// records. Noting a place never fails its caller: a ledger that cannot be
// written only means a crash would leave that item for the user to see.

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class ScratchLedger {
 public:
  // Prefixes of the hidden names we make.
  static constexpr std::string_view temporaryPrefix = ".palvex-tmp-";
  static constexpr std::string_view parkingPrefix = ".palvex-replace-";
  // A temporary younger than this may belong to work still running in
  // another copy of the program and is left alone by the sweep.
  static constexpr std::chrono::seconds minimumAge{60};

  // The ledger of the given container.
  explicit ScratchLedger(const FileURL& container);
  // The ledger of the container the program uses now (AppGroup::containerURL()).
  static ScratchLedger current();

  const FileURL& ledgerURL() const { return ledger_; }
  const FileURL& lockURL() const { return lock_; }

  // Records that temporaries may appear directly in `folder`. A folder
  // recorded once by this process for this ledger is not written again.
  // Never throws; callable from any thread.
  void noteScratchFolder(const FileURL& folder) const noexcept;
  // Records that the item that was at `original` now lies at `parked`.
  // Written before the item is moved. Never throws; callable from any thread.
  void noteParked(const FileURL& parked, const FileURL& original) const noexcept;

 private:
  FileURL ledger_;
  FileURL lock_;
};

struct ScratchSweepReport {
  std::size_t removedTemporaries = 0;  // temporaries removed
  std::size_t restoredParked = 0;      // parked items put back under their old name
  std::size_t trashedParked = 0;       // parked items moved to the Trash, their old name being taken
  std::size_t recoveredParked = 0;     // such items the Trash refused, renamed visibly beside their old name
};

// Cleans up after a run that was killed. Called once by the application at
// start, before it runs any request, on a worker thread (it touches the disk).
// - In each recorded folder, every entry whose name begins with ".palvex-tmp-",
//   that belongs to this user and was last modified at least a minute before
//   `now`, is removed (a folder with everything in it). A folder that still
//   holds a younger one stays recorded.
// - Each recorded parked item that still exists goes back to its old name
//   when that name is free (its replacement never arrived). When something
//   is there (its replacement, or a new item the user made after the run was
//   killed), the parked item is still never removed: it goes to the home
//   Trash, recorded as coming from its old name so that the user can put it
//   back, or, when the Trash refuses it (another file system), it is renamed
//   "<name> (recovered)<extension>" beside its old name (numbered when that
//   is taken too; a folder keeps its whole name) and a warning is logged.
// - The ledger is then rewritten with what is still to watch, or removed.
// Failures on single items are logged and leave that record for the next
// start. Never throws.
ScratchSweepReport sweepLeftoverScratch(const FileURL& container, Date now);

}  // namespace palvex
