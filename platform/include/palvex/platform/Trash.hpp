#pragma once

// The user's Trash, laid out as the desktop's file managers share it: a Trash
// folder holds each trashed item in "files/<name>" and a record of where it
// came from in "info/<name>.trashinfo" (its percent-encoded path and the
// local time of deletion), which file managers read to list and put items
// back.
//
// Items on the home folder's file system go to the home Trash, "Trash" in
// $XDG_DATA_HOME (default ~/.local/share); its records hold absolute paths.
// Items on any other mounted file system go to the Trash at the top of that
// mount ($topdir), so that trashing is a rename and never a copy:
// "$topdir/.Trash/$uid" when the administrator made "$topdir/.Trash" for all
// users (a real folder, not a link, with the sticky bit set), otherwise
// "$topdir/.Trash-$uid". Each is created (mode 0700) when missing and used
// only when it is a real folder of this user; a "$topdir/.Trash" that is a
// link or lacks the sticky bit is never used. Records of these Trashes hold
// the path relative to $topdir, as file managers expect there.
//
// A record is written whole under a stamped scratch name of the info folder
// (ScratchLedger::scratchURL, "<...>.trashclaim") and claims its name by a
// hard link to it; the claim is removed once the item is in place. So a
// record left by a move that a kill cut short is known at the next start by
// its claim, and removed (settleLeftoverClaim). File systems without hard
// links get the record directly.
//
// A Trash object takes only items on its own file system: an item elsewhere
// fails with EXDEV and stays where it is. A name already used in the Trash
// gets a number ("Report 2.pdf", "Report 3.pdf", …); names are claimed by
// creating the .trashinfo record exclusively, so several threads and programs
// trashing at once never share one. A move that fails leaves the item where
// it was and no record behind.
//
// Every failure throws std::filesystem::filesystem_error (a
// std::system_error) with the errno value and the path concerned. Callable
// from any thread; a Trash holds no state besides its folders and clock.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace palvex {

class Trash {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The home Trash of the environment as it is now ($XDG_DATA_HOME when it is
  // an absolute path, else $HOME/.local/share, else the account's home
  // folder).
  static Trash current();

  // The Trash that takes `item`: the home Trash when the item lies on its
  // file system (or on the one that will hold it, when it does not exist
  // yet), else the Trash at the top of the item's mount, created when
  // missing. Throws EPERM when that mount's Trash folder is not a real folder
  // of this user (a link, another user's folder), or the error of creating it
  // (EACCES on a mount this user cannot write at its top).
  static Trash forItem(const std::filesystem::path& item);

  // The Trash whose "files" folder holds `trashedItem` (a path that trash()
  // returned): a mount's Trash when its folder is "$topdir/.Trash-<uid>" or
  // "$topdir/.Trash/<uid>", else a Trash like the home Trash.
  static Trash holding(const std::filesystem::path& trashedItem);

  // The Trash at `folder` (the folder that holds "files" and "info") whose
  // records hold absolute paths, as the home Trash's do; `now` gives the
  // deletion dates.
  explicit Trash(std::filesystem::path folder, Clock now = std::chrono::system_clock::now);
  // The Trash at `folder` on the mount whose top is `topdir`: its records
  // hold paths relative to `topdir`, and only such records name a location.
  Trash(std::filesystem::path folder, std::filesystem::path topdir, Clock now = std::chrono::system_clock::now);

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path filesFolder() const { return folder_ / "files"; }
  std::filesystem::path infoFolder() const { return folder_ / "info"; }
  // The top of the mount for a mount's Trash; none for the home Trash.
  const std::optional<std::filesystem::path>& topdir() const { return topdir_; }

  // Moves the item (a file, a folder with everything in it, or a symbolic
  // link itself) into this Trash, creating its folders (mode 0700) when they
  // are missing. Returns where the item now lies. A relative path counts from
  // the working folder.
  std::filesystem::path trash(const std::filesystem::path& item) const;
  // Moves the item into the Trash as trash(item) does, but as the item that
  // lay at `recordedLocation`: it is named after that location and its record
  // names it, so the Trash shows it and puts it back there. For an item kept
  // under a stand-in name (a hidden sibling) whose own name is `recordedLocation`.
  std::filesystem::path trash(const std::filesystem::path& item, const std::filesystem::path& recordedLocation) const;

  // Moves the items together, each into the Trash that takes it (forItem),
  // in the given order: all of them or none. When one fails, the ones already
  // moved are put back (newest first) and the failure is thrown. Returns
  // where each item now lies, in the order given.
  static std::vector<std::filesystem::path> trashTogether(const std::vector<std::filesystem::path>& items);

  // Where an item of this Trash ("files/<name>") came from, read from its
  // record. None when the record is missing or unreadable, or names no
  // location this Trash accepts (an absolute path in the home Trash; a path
  // relative to the top of the mount, without "..", in a mount's Trash).
  std::optional<std::filesystem::path> originalLocation(const std::filesystem::path& trashedItem) const;

  // The end of a claim's scratch name.
  static constexpr std::string_view claimSuffix = ".trashclaim";

  // Settles a claim a killed trash left in an info folder: the record that
  // shares its file goes when its item is not in the Trash's "files" (the
  // move never happened), then the claim goes. Only for a claim whose name
  // the program made (ScratchLedger::isOwnScratchName). Never throws.
  static void settleLeftoverClaim(const std::filesystem::path& claim);

  // Moves a trashed item back to where it came from, never replacing what is
  // there now (EEXIST), and removes its record. Returns the restored path.
  // Fails with ENOENT when the item has no usable record.
  std::filesystem::path restore(const std::filesystem::path& trashedItem) const;

 private:
  std::filesystem::path folder_;
  std::optional<std::filesystem::path> topdir_;
  Clock now_;
};

}  // namespace palvex
