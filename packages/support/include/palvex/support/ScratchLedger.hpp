#pragma once

// Where our hidden scratch items may have been left behind. Outputs, archive
// staging folders, extraction folders and tool runs are written beside their
// sources under a hidden temporary name (".palvex-tmp-<UUID>…", a file or a
// folder) and renamed into place only when finished; an item being replaced
// during a transfer is parked under a hidden sibling name
// (".palvex-replace-<UUID>") until the transfer can no longer be cancelled.
// A process killed in between leaves those hidden items behind, anywhere on
// disk; the ledger remembers the folders and parked items so that the program
// can sweep them (sweepLeftoverScratch in the pipeline).
//
// The ledger is the file "state/scratch-ledger" in the container: records of
// a kind byte and NUL-terminated paths ("T" folder, "P" parked item and the
// name it was parked from), so any path bytes fit. Every access holds an
// exclusive flock on "state/scratch-ledger.lock", so appends from several
// threads or processes and the sweep's rewrite never lose each other's
// records. Noting a place never fails its caller: a ledger that cannot be
// written only means a crash would leave that item for the user to see.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

  struct Record {
    enum class Kind { folder, parked };
    Kind kind = Kind::folder;
    std::string path;      // the folder, or the parked item
    std::string original;  // parked items: the path of the name it was parked from
    bool operator==(const Record&) const = default;
  };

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

  // A new hidden scratch name in `folder`, noted in the ledger of the current
  // container: ".palvex-tmp-<UUID>" and `suffix` (an extension with its dot,
  // or nothing). Any thread; throws only when memory runs out.
  static FileURL scratchURL(const FileURL& folder, std::string_view suffix = {}, bool isDirectory = false);

  // What a rewrite does with the folders this process has noted: keep them
  // (a running program may write into them at any moment and does not note
  // them again), or forget them, so that they are noted again when next used.
  enum class NotedFolders { keep, forget };

  // Under the ledger's lock: hands every record to `settle`, which returns
  // those still to watch, and writes them back (with the folders this process
  // has noted, as `noted` says), or removes the ledger when none are left.
  // Throws what reading or writing the ledger throws.
  void rewrite(const std::function<std::vector<Record>(const std::vector<Record>&)>& settle,
               NotedFolders noted) const;

 private:
  FileURL ledger_;
  FileURL lock_;
};

}  // namespace palvex
