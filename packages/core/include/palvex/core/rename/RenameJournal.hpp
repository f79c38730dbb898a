#pragma once

// Where a batch rename writes down its moves, so that a batch cut short by a
// killed process is put back at the next start instead of leaving files under
// other names (or under a hidden temporary name, where a batch exchanges names
// among its files).
//
// A journal is one file "<UUID>.journal" in the journal folder (by default
// "state/renames" in the container), private to the user (0600). It holds the
// batch's moves in the order they will be made, each as the present path it
// leaves and the path it takes, written before the first move;
// after it, one byte for every move made ("+"), moved back ("-") or that could
// not be moved back ("s"), and "r" where a roll-back begins (from then on only
// the reversal of the last move standing can be in flight). The plan of a batch that puts a file under a hidden
// temporary name is flushed to the disk before the first move. The writer holds an exclusive flock on the file for
// as long as the batch runs and removes the file when the batch has ended,
// whichever way. Paths are bytes ended by NUL, so any name fits.
//
// recoverInterruptedRenames finds the journals no running batch holds and
// rolls each one back: every move made is reversed, last first, so every file
// has its name from before the batch again. It writes each reversal to the
// journal as the batch would, so a start killed while it rolls back leaves a
// journal the next start goes on from, however often that happens. A killed batch is a batch that did
// not happen; its request is reported as interrupted.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "palvex/core/rename/RenameFileOperations.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class RenameJournal {
 public:
  explicit RenameJournal(FileURL folder) : folder_(std::move(folder)) {}
  // The journals of a container: its folder "state/renames".
  static RenameJournal inContainer(const FileURL& container);

  const FileURL& folder() const { return folder_; }

  // The journal of one running batch, for the batch itself. Creating it
  // never throws: a journal that cannot be written is logged, and the batch
  // runs without one (a kill then leaves it as it was at that moment).
  class Writer {
   public:
    // Writes the moves, each a pair of the present path and the new one, to
    // a new locked journal file.
    Writer(const RenameJournal& journal, const std::vector<std::pair<std::string, std::string>>& moves) noexcept;
    // Removes the journal file: the batch has ended.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The next planned move was made.
    void moved() noexcept { mark('+'); }
    // The last move still standing was reversed.
    void movedBack() noexcept { mark('-'); }
    // The last move still standing could not be reversed; it stays made.
    void stuck() noexcept { mark('s'); }
    // A move failed and the moves made are about to be reversed.
    void rollBackBegun() noexcept { mark('r'); }

   private:
    void mark(char kind) noexcept;
    int fd_ = -1;
    std::string path_;
  };

 private:
  FileURL folder_;
};

struct RenameRecoveryReport {
  std::size_t journals = 0;  // journals of killed batches rolled back
  std::size_t movedBack = 0;  // moves reversed
  std::size_t stranded = 0;  // moves that could not be reversed (logged)
};

// Rolls back every batch whose journal lies in the folder and is held by no
// running batch, then removes the journal. A move that cannot be reversed is
// logged and left; a file it leaves under a hidden temporary name is given a
// visible one beside its old name ("<name> (recovered)", numbered when taken).
// For the start of the program, on a worker thread. Never throws.
RenameRecoveryReport recoverInterruptedRenames(const RenameJournal& journal,
                                               RenameFileOperations& files = defaultRenameFileOperations());

}  // namespace palvex
