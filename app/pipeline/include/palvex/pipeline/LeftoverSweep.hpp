#pragma once

// The leftover sweep: the one place that cleans up what a run killed midway
// left behind. It settles what the scratch ledger records
// (palvex/support/ScratchLedger.hpp): the hidden scratch items in the user's
// folders, the items overwrites set aside, the items replacing transfers
// parked and the placeholders of reserved names; it sweeps the container's own folders and the claims trashing left
// in the home Trash's records; and it removes the scratch folders of ended
// runs from the temporary folder (ScratchFolder::sweepEnded). The
// application calls it at start and again every few minutes.

#include <cstddef>

#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/ScratchLedger.hpp"

namespace palvex {

struct LeftoverSweepReport {
  std::size_t removedTemporaries = 0;  // temporaries removed
  std::size_t removedScratchFolders = 0;  // scratch folders of ended runs removed from the temporary folder
  std::size_t restoredParked = 0;      // parked items put back under their old name
  std::size_t trashedParked = 0;       // parked items moved to the Trash, their old name being taken
  std::size_t recoveredParked = 0;     // such items the Trash refused, renamed visibly beside their old name
  std::size_t trashedUnproven = 0;     // unstamped items at a set-aside item's recorded name that were
                                       // not its original, moved to the Trash

  // Empty placeholders a kill left at names reserved for a placement, removed.
  std::size_t removedPlaceholders = 0;
};

// Whether another run of the program may be using the container (and be
// writing the scratch items the ledger names) while a sweep runs: `none` only
// when this run holds the container's InstanceLock.
enum class OtherRuns { possible, none };

// Cleans up after a run that was killed. Called by the application once at
// start, before it runs any request, and again now and then while it runs;
// on a worker thread (it touches the disk). Only items that were made (their
// status last changed) before `startedAt`, the start of this process, are
// touched: whatever is younger may belong to work this process is doing.
// - In each recorded folder (a folder of the user's, which other programs
//   write into too), only what the sweep can prove the program made is
//   touched: an entry whose name begins with ".palvex-tmp-" and bears the
//   container's stamp (ScratchLedger::isOwnScratchName), a file or a folder
//   with everything in it. Anything else stays where it is, however it is
//   named: an unstamped ".palvex-tmp-" look-alike, a temporary like those of
//   writeFileAtomically (another program's save in progress, renamed over its
//   document in a moment), a user's file. A stamped folder that someone
//   holds (ScratchHold: a copy still being written into it, by this run or
//   another) is never touched, however old it looks. A stamped entry that
//   belongs to this user, is not held and was made before `startedAt` is
//   removed when no other run can be using it (`others` is none: its maker
//   has ended), or else when it was last modified at least a minute before
//   `now`; a folder stays held by the sweep while it goes. A stamped claim of a
//   Trash record (here or in the home Trash's records folder) is settled by
//   Trash::settleLeftoverClaim instead: the record it made goes with it when
//   the trashed item never arrived. A folder that still holds a stamped one
//   it keeps stays recorded. The container's own "config", "state" and
//   "results" folders, which only the program writes, are swept by the same
//   age rules without being recorded, and there every entry named like a
//   scratch item and every plain file named like a temporary of
//   writeFileAtomically is removed.
// - Each recorded set-aside item (an original an overwrite moved aside while
//   its replacement took its name) that still exists and was made or moved
//   before `startedAt`: when it is exactly the recorded replacement (its
//   inode, size and modification time; not the device number, which changes
//   when the drive is attached again) under a stamped name, it is the
//   replacement that never took the name and is removed. When it is the
//   original (its recorded inode), it is settled like a parked item (below).
//   Anything else, whatever a record of an earlier run (without the
//   replacement's identity) cannot prove included, goes to the Trash. The
//   folder sweep leaves such items to their records.
// - Each recorded parked item that still exists and was parked before
//   `startedAt` goes back to its old name when that name is free (its
//   replacement never arrived). When something is there (its replacement, or
//   a new item the user made after the run was killed), the parked item is
//   still never removed: it goes to the home Trash, recorded as coming from
//   its old name so that the user can put it back, or, when the Trash refuses
//   it (another file system), it is renamed "<name> (recovered)<extension>"
//   beside its old name (numbered when that is taken too; a folder keeps its
//   whole name) and a warning is logged. A younger one stays recorded.
// - Each recorded reserved name (a placement on a drive without
//   RENAME_NOREPLACE) that a placement of this process does not hold: the
//   placeholder a kill left there is removed when it is exactly the recorded
//   one (an empty file or folder of this user with the recorded modification
//   time); anything else there stays. The record waits while the name's
//   folder is missing (a drive not plugged in).
// - The ledger is then rewritten with what is still to watch (and the
//   folders whose record could not be written before), or removed.
// - In the temporary folder, the scratch folders of runs that have ended
//   (ScratchFolder::sweepEnded).
// What it did is logged. Failures on single items are logged and leave that
// record for the next sweep. Never throws.
LeftoverSweepReport sweepLeftovers(const FileURL& container, Date now, Date startedAt,
                                   OtherRuns others = OtherRuns::possible);
// The same at a program's start: everything there was made before it.
inline LeftoverSweepReport sweepLeftovers(const FileURL& container, Date now) {
  return sweepLeftovers(container, now, Date::max());
}

}  // namespace palvex
