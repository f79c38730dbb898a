#pragma once

// A hidden scratch folder in one of the user's folders, held for as long as
// what is made in it is being written: a copy in progress, before it is
// renamed to its final name. The folder takes a new stamped scratch name
// (ScratchLedger::scratchURL, so its folder is noted in the current
// container's ledger), is made private (0700) and is held by an exclusive
// flock on the folder itself, which the kernel lets go when the holder's
// process ends, however it ends. The leftover sweep never takes a held item:
// a folder whose top no longer changes while the work goes on deeper is
// still in use for as long as it is held, however old it looks. When the
// holder goes, the folder goes with whatever is left in it (before the hold
// is let go, so that a sweep never finds it unheld while it is in use).

#include <filesystem>
#include <system_error>

#include "palvex/support/FileURL.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex {

class ScratchHold {
 public:
  // Makes and holds a new scratch folder in `folder`. When it cannot,
  // error() says why and path() is empty. Throws only when memory runs out.
  explicit ScratchHold(const FileURL& folder);
  ~ScratchHold();
  ScratchHold(const ScratchHold&) = delete;
  ScratchHold& operator=(const ScratchHold&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::error_code& error() const { return error_; }

  // Takes the hold of the folder at `path` (a link is not followed) without
  // waiting: the folder opened and flocked, or an invalid descriptor when it
  // is not a folder that can be opened or someone holds it. A sweep keeps it
  // while it removes the folder. Never throws.
  static UniqueFd take(const std::filesystem::path& path) noexcept;

 private:
  std::filesystem::path path_;
  std::error_code error_;
  UniqueFd hold_;
};

}  // namespace palvex
