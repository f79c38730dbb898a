#pragma once

// Where our hidden scratch items may have been left behind. Outputs, archive
// staging folders, extraction folders and tool runs are written beside their
// sources under a hidden temporary name (".palvex-tmp-<UUID>…", a file or a
// folder) and renamed into place only when finished; an item being replaced
// during a transfer is parked under a hidden sibling name
// (".palvex-replace-<UUID>") until the transfer can no longer be cancelled.
// A process killed in between leaves those hidden items behind, anywhere on
// disk; the ledger remembers the folders and parked items so that the program
// can sweep them (the leftover sweep, palvex/pipeline/LeftoverSweep.hpp).
//
// A scratch name is stamped: the last half of its UUID is a keyed digest of
// the first half, under a key only this user's program holds
// ("state/scratch-key" in the container, made once). So the sweep can prove
// that an item of that name is one the program made, and never mistakes a
// user's file that merely looks like one (copied, extracted, written by hand)
// for a scratch item of its own.
//
// An original that an overwrite sets aside under a hidden name of its folder
// (the replacement took its name) is recorded with its device and inode, and
// with the replacement's own inode, size and modification time (what stays
// the same when the drive is attached again under another device number), so
// the sweep removes the item under the hidden name only when it is exactly
// that replacement, which never took its place.
//
// The ledger is the file "state/scratch-ledger" in the container: records of
// a kind byte and NUL-terminated fields ("T" folder, "P" parked item and the
// name it was parked from, "A" set-aside item, the name it belongs to and the
// original's "<device>:<inode>" followed by " <inode>:<size>:<modified ns>"
// of its replacement; records of earlier runs lack the replacement's part),
// so any path bytes fit. Every access holds an exclusive flock on
// "state/scratch-ledger.lock", so appends from several threads or processes
// and the sweep's rewrite never lose each other's records.
//
// The ledger keeps room of its own on its drive ("state/scratch-ledger.room",
// a file of zeros made, with the scratch key, at each sweep that finds it
// missing): a record (or the key) that a full drive refuses is written into
// the room that file gives back, so that a drive the user filled does not
// leave scratch unrecorded. Noting a folder never fails its caller: a folder
// whose record still cannot be written is kept by this process and written
// by the next rewrite that can (the sweep, every few minutes). A parked or
// set-aside item is different: it holds the user's original under a hidden
// name, and without its record a kill would leave it lost from sight (or,
// under a stamped name, taken by the sweep for the program's own). So its
// record is written and flushed to the disk before the item moves, or the
// caller hears ScratchRecordError and moves nothing.
//
// A name reserved by a placement on a drive without RENAME_NOREPLACE
// (moveOntoReservedName) is recorded the same way, flushed before the empty
// placeholder is made ("R", the name and the placeholder's modification time
// in whole seconds, a random time of the past chosen for it), so that the
// sweep can tell that placeholder, left by a kill before the finished item
// took its place, from anything else under that name.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "palvex/support/FileSystem.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// A record that must be in the ledger before an item moves could not be
// written (the container's drive is full or read-only, say); code() is the
// system's error. Nothing has moved when it is thrown.
class ScratchRecordError : public std::system_error {
 public:
  explicit ScratchRecordError(std::error_code code)
      : std::system_error(code, "Cannot write the scratch ledger's record of an item set aside") {}
};

class ScratchLedger {
 public:
  // Prefixes of the hidden names we make.
  static constexpr std::string_view temporaryPrefix = ".palvex-tmp-";
  static constexpr std::string_view parkingPrefix = ".palvex-replace-";
  // A temporary younger than this may belong to work still running in
  // another copy of the program and is left alone by the sweep.
  static constexpr std::chrono::seconds minimumAge{60};

  // What tells an item on its drive apart whatever device number the drive
  // has (a stick on another port, a loop device attached again): its inode,
  // size and modification time. A rename changes none of them.
  struct LastingIdentity {
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the epoch
    bool operator==(const LastingIdentity&) const = default;
    // The identity a stat() or lstat() result names.
    static LastingIdentity of(const struct stat& info) noexcept;
  };

  struct Record {
    enum class Kind { folder, parked, setAside, reserved };
    Kind kind = Kind::folder;
    std::string path;       // the folder, the parked item, the set-aside item, or the reserved name
    std::string original;   // parked and set-aside items: the path of the name it belongs to
    FileIdentity identity;  // set-aside items: the original item's device and inode
    // Set-aside items: the replacement's identity (none in records of
    // earlier runs, which did not write it).
    std::optional<LastingIdentity> replacement;
    std::int64_t mark = 0;  // reserved names: the placeholder's modification time, in seconds
    bool operator==(const Record&) const = default;
  };

  // The ledger of the given container.
  explicit ScratchLedger(const FileURL& container);
  // The ledger of the container the program uses now (AppGroup::containerURL()).
  static ScratchLedger current();

  const FileURL& ledgerURL() const { return ledger_; }
  const FileURL& lockURL() const { return lock_; }
  const FileURL& roomURL() const { return room_; }

  // Records that temporaries may appear directly in `folder`. A folder
  // recorded once by this process for this ledger is not written again.
  // Never throws; callable from any thread.
  void noteScratchFolder(const FileURL& folder) const noexcept;
  // Records that the item that was at `original` is about to lie at
  // `parked`, and flushes the record to the disk: called before the item
  // moves. Throws ScratchRecordError when the record cannot be written (the
  // item must not move then), std::bad_alloc when memory runs out; callable
  // from any thread.
  void noteParked(const FileURL& parked, const FileURL& original) const;

  // Records that the item at `aside` (a hidden name in the folder of
  // `original`) is about to hold the original item of `original`, whose
  // device and inode are `identity`, while its replacement (whose identity
  // is `replacement`, the item at `aside` until the two swap) takes that name.
  // Written and flushed to the disk before anything moves. While this
  // process lives, or until forgetSetAside(), the record stays in the ledger
  // whatever the sweep finds. Throws ScratchRecordError when the record
  // cannot be written (nothing may move then), std::bad_alloc when memory
  // runs out; callable from any thread.
  void noteSetAside(const FileURL& aside, const FileURL& original, const FileIdentity& identity,
                    const LastingIdentity& replacement) const;
  // The set-aside item at `aside` is settled (in the Trash, or back under its
  // name): its record may go at the next sweep that no longer finds it.
  void forgetSetAside(const FileURL& aside) const noexcept;

  // Records that the name `reserved` is about to be reserved with an empty
  // placeholder whose modification time is `mark` (whole seconds), and
  // flushes the record to the disk: called before the placeholder is made.
  // While this process holds it (until forgetReserved()), the sweep leaves
  // the name alone and keeps its record. Throws ScratchRecordError when the
  // record cannot be written (nothing may be made then), std::bad_alloc when
  // memory runs out; callable from any thread.
  void noteReserved(const FileURL& reserved, std::int64_t mark) const;
  // The placement that reserved `reserved` has ended, whichever way: its
  // record goes at the next sweep that finds no placeholder there.
  void forgetReserved(const FileURL& reserved) const noexcept;
  // Whether a placement of this process holds the reserved name now.
  bool holdsReserved(const std::string& reserved) const noexcept;

  // A new hidden scratch name: ".palvex-tmp-", a UUID stamped with this
  // container's key (a plain random UUID when the key cannot be read or
  // made), and `suffix`. Any thread; throws only when memory runs out.
  std::string newScratchName(std::string_view suffix = {}) const;
  // Whether `name` begins with ".palvex-tmp-" and a UUID stamped with this
  // container's key: a name only this program makes. Never throws.
  bool isOwnScratchName(std::string_view name) const noexcept;

  // A new hidden scratch name in `folder` (newScratchName), noted in the
  // ledger of the current container: ".palvex-tmp-<UUID>" and `suffix` (an
  // extension with its dot, or nothing). Any thread; throws only when memory
  // runs out.
  static FileURL scratchURL(const FileURL& folder, std::string_view suffix = {}, bool isDirectory = false);
  // A new hidden name in `folder` for an item set aside while its name is
  // replaced: ".palvex-replace-<UUID>". Not noted: the caller records it.
  static FileURL parkingURL(const FileURL& folder);

  // Replaces the file at `file` with `bytes` in one step, as
  // writeFileAtomically does, through a temporary under a new stamped scratch
  // name beside it (scratchURL: its folder is noted in the current
  // container's ledger). For files in folders that other programs write into
  // too, where the sweep takes only what it can prove the program's own.
  // Any thread; throws what writeFileAtomically throws.
  static void saveFile(const std::filesystem::path& file, std::string_view bytes);

  // What a rewrite does with the folders this process has noted: keep them
  // (a running program may write into them at any moment and does not note
  // them again), or forget them, so that they are noted again when next used.
  enum class NotedFolders { keep, forget };

  // Under the ledger's lock: hands every record to `settle`, which returns
  // those still to watch, and writes them back (with the folders this process
  // has noted, as `noted` says, those whose record could not be written
  // before, and the set-aside items it has not settled yet), or removes the
  // ledger when none are left; then makes the ledger's room when it is
  // missing and the drive has it.
  // Throws what reading or writing the ledger throws.
  void rewrite(const std::function<std::vector<Record>(const std::vector<Record>&)>& settle,
               NotedFolders noted) const;

 private:
  // Makes the ledger's room and the container's key when they are missing
  // and the drive has room for them. Never throws.
  void keepRoom() const noexcept;

  FileURL ledger_;
  FileURL lock_;
  FileURL room_;
  FileURL key_;
};

}  // namespace palvex
