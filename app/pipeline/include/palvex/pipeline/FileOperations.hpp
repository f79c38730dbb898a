#pragma once

// Copying or moving a list of items into a folder, as the copy-to and move-to
// actions do, with conflicts decided by a ConflictResolver, failures reported
// per item, and everything undone when the user cancels at a conflict.
//
// Safety on disk:
// - Nothing appears under a final name half-written: a copy (or a move to
//   another file system) is made under a hidden temporary name in the
//   destination folder and renamed into place when complete, with a rename
//   that never replaces.
// - An item being replaced is first parked under a hidden sibling name
//   (".palvex-replace-<UUID>") in the destination folder, on the same file
//   system. It is kept until the transfer ends without a cancel decision, so a
//   cancel puts it back after undoing the step that replaced it; it is back
//   at once when its own replacement fails. When the transfer ends, a move
//   sends the items it replaced to the Trash (as the items that lay at their
//   names), so that its undo can put them back; a copy, which has no undo,
//   removes them. The scratch ledger records a parked item before it moves,
//   so a run killed meanwhile puts it back at the next start (or, when its
//   name is taken by then, moves it to the Trash: see sweepLeftovers);
//   when the record cannot be written, that item fails with the reason
//   ("file.problem.ownFolder %@") and neither it nor the item it would
//   replace moves.
// - A move to another drive copies each item into place and removes the
//   sources only at the end of the batch, once one sync of the destination's
//   drive has written the copies, the folders made and the renames to its
//   disk; when that sync fails, the copies go and the sources stay (the items
//   fail). A source whose folder (or a folder inside it) or drive refuses
//   changes fails its item before anything is copied; one that still cannot
//   be removed fails its item with the copy in place and the reason. The
//   undo's move back syncs the drive it moved back to before removing.
// - A folder copied or moved into itself, or into one of its own subfolders,
//   fails that item.
// - An item copied into its own folder, by whatever path (a symbolic link to
//   the folder included: folders are compared by device and inode), gets a
//   free numbered name; moved there, it stays as it is.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

namespace FileOperations {

enum class Kind { copy, move };

// One item that was transferred.
struct Step {
  FileURL source;       // where the item was
  FileURL destination;  // where it is now (the copy, or the moved item)
  // The item that lay at `destination` before and was replaced, where it lies
  // in the Trash now; none when nothing was replaced or it was removed.
  std::optional<FileURL> replaced = std::nullopt;
  bool operator==(const Step&) const = default;
};

struct TransferResult {
  std::vector<Step> done;               // every item now at its destination, in processing order
  std::vector<ActionFailure> failures;  // the source and the reason
  bool cancelled = false;               // a cancel decision undid everything; `done` is then empty
  // False when an item a move replaced could not go to the Trash and was
  // removed: undoing its step cannot bring it back.
  bool replacedItemsKept = true;
};

// Copies or moves the items, in order, into the existing folder `destination`:
// - an item that already lies in the folder is skipped by a move and copied
//   under the next free name ("photo 2.jpg") by a copy, without a conflict;
// - a taken name asks the resolver (remaining = items after this one): keep
//   both takes the next free name (split at the last "."), replace parks the
//   existing item and puts the new one there, skip records nothing, cancel
//   undoes every step so far (and puts parked items back) and ends the
//   transfer with `cancelled` set;
// - a stop through `stop` is noticed between items and ends the transfer
//   with what was done so far (nothing undone, `cancelled` false).
// When the transfer ends without a cancel decision, the parked items of a
// move go to the Trash (their steps' `replaced`; one that cannot is removed
// and `replacedItemsKept` is false) and those of a copy are removed.
// Runs on the request's thread; may block while the user is asked. Never
// throws: every problem becomes a failure of its item.
TransferResult transfer(const std::vector<FileURL>& items, const FileURL& destination, Kind kind,
                        ConflictResolver& resolver, std::stop_token stop = {});

// Undoes steps from the last to the first: a move moves the destination back
// to the source (never replacing), a copy removes the destination; then the
// item the step replaced comes back from the Trash to the destination's name.
// A failing step is skipped. Never throws.
void rollback(const std::vector<Step>& steps, Kind kind);

}  // namespace FileOperations

// The undo record of a finished move.
struct MoveTransaction {
  std::vector<FileOperations::Step> steps;

  // Moves every item back to its source, last item first.
  void undo() const { FileOperations::rollback(steps, FileOperations::Kind::move); }
};

}  // namespace palvex
