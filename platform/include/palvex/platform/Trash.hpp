#pragma once

// The user's Trash, laid out as the desktop's file managers share it: the
// folder "Trash" in $XDG_DATA_HOME (default ~/.local/share) holds each trashed
// item in "files/<name>" and a record of where it came from in
// "info/<name>.trashinfo" (its percent-encoded absolute path and the local
// time of deletion), which file managers read to list and put items back.
//
// Only items on the file system of the Trash folder are taken: an item on
// another file system fails with EXDEV and stays where it is. A name already
// used in the Trash gets a number ("Report 2.pdf", "Report 3.pdf", …); names
// are claimed by creating the .trashinfo record exclusively, so several
// threads and programs trashing at once never share one. A move that fails
// leaves the item where it was and no record behind.
//
// Every failure throws std::filesystem::filesystem_error (a
// std::system_error) with the errno value and the path concerned. Callable
// from any thread; a HomeTrash holds no state besides its folder and clock.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace palvex {

class HomeTrash {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The Trash of the environment as it is now ($XDG_DATA_HOME when it is an
  // absolute path, else $HOME/.local/share, else the account's home folder).
  static HomeTrash current();

  // The Trash at `folder` (the folder that holds "files" and "info"); `now`
  // gives the deletion dates.
  explicit HomeTrash(std::filesystem::path folder, Clock now = std::chrono::system_clock::now);

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path filesFolder() const { return folder_ / "files"; }
  std::filesystem::path infoFolder() const { return folder_ / "info"; }

  // Moves the item (a file, a folder with everything in it, or a symbolic
  // link itself) into the Trash, creating the Trash's folders (mode 0700)
  // when they are missing. Returns where the item now lies. A relative path
  // counts from the working folder.
  std::filesystem::path trash(const std::filesystem::path& item) const;
  // Moves the item into the Trash as trash(item) does, but as the item that
  // lay at `recordedLocation`: it is named after that location and its record
  // names it, so the Trash shows it and puts it back there. For an item kept
  // under a stand-in name (a hidden sibling) whose own name is `recordedLocation`.
  std::filesystem::path trash(const std::filesystem::path& item, const std::filesystem::path& recordedLocation) const;

  // Moves the items into the Trash together, in the given order: all of them
  // or none. When one fails, the ones already moved are put back (newest
  // first) and the failure is thrown. Returns where each item now lies, in
  // the order given.
  std::vector<std::filesystem::path> trashTogether(const std::vector<std::filesystem::path>& items) const;

  // Where an item of this Trash ("files/<name>") came from, read from its
  // record. None when the record is missing, unreadable or names no
  // absolute path.
  std::optional<std::filesystem::path> originalLocation(const std::filesystem::path& trashedItem) const;

  // Moves a trashed item back to where it came from, never replacing what is
  // there now (EEXIST), and removes its record. Returns the restored path.
  // Fails with ENOENT when the item has no usable record.
  std::filesystem::path restore(const std::filesystem::path& trashedItem) const;

 private:
  std::filesystem::path folder_;
  Clock now_;
};

}  // namespace palvex
