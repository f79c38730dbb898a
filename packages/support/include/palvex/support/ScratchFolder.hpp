#pragma once

// The private scratch folder of one request, input or tool run: a new folder
// "palvex-<purpose>-<UUID>" (mode 0700, a name nobody else holds) in $TMPDIR
// when that is an absolute path, else in /tmp, and removed with everything in
// it when the holder goes, on every way out.
//
// A run killed outright removes nothing, so every such folder says whose it
// is and whether its run lives: the UUID is stamped with the container's
// scratch key (ScratchLedger::newScratchName), and the holder keeps an
// exclusive flock on the folder itself, which the kernel lets go when the
// holder's process ends, however it ends. sweepEnded() removes the folders of
// runs that have ended and nothing else. A folder is made under the name
// "palvex-<purpose>-<UUID>.new" and takes its name only once it is locked; a
// run killed in between leaves that name, swept once it is a minute old.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "palvex/support/FileURL.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex {

class ScratchLedger;

class ScratchFolder {
 public:
  // Whose stamp the folder's name bears: the current container's (so the
  // program's sweep knows it), or none, for a folder made before there is a
  // container to ask (the test host's own container), which no sweep takes.
  enum class Stamp { container, none };

  // Makes the folder; throws std::system_error when it cannot be made.
  explicit ScratchFolder(std::string_view purpose, Stamp stamp = Stamp::container);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  FileURL url() const { return FileURL::path(path_.string(), true); }

  // The container whose key stamps the folders made from now on, in this
  // process: an environment working in a container of its own (a test host,
  // the snapshot mode) names it, so that its folders are its own sweep's and
  // the user's container is not made for a key; none goes back to the
  // current container (ScratchLedger::current()). Any thread.
  static void stampWith(std::optional<FileURL> container);

  // Where scratch folders are made: $TMPDIR when it is an absolute path,
  // else /tmp.
  static std::filesystem::path temporaryFolder();

  // Removes from `folder` the scratch folders of runs that have ended: named
  // as above with a UUID stamped with `ledger`'s key, folders of this user
  // that nobody holds locked (a ".new" one only when a minute old). Returns
  // how many it removed. Never throws. Any thread.
  static std::size_t sweepEnded(const ScratchLedger& ledger, const std::filesystem::path& folder);

 private:
  std::filesystem::path path_;
  UniqueFd lock_;  // the folder, flocked while we hold it
};

}  // namespace palvex
