#pragma once

// The renames of one batch carried out as a unit. Each file moves straight to
// its new name once no file of the batch holds that name any more; only where
// the steps form a cycle (files exchanging names, a name changing only in
// letter case) does one file of the cycle step aside to a hidden temporary name
// in its folder (".palvex-rename-" and a new UUID, no extension) first. When
// any move fails every move made so far is reversed, last first. No move ever
// replaces an existing entry. With a journal (RenameJournal.hpp) the moves are
// written down before the first one, so that a batch cut short by a killed
// process is rolled back at the next start.
//
// The paths of the steps name entries as the disk is before the batch. A folder
// of the batch takes its contents along, so a batch may rename a folder and
// files inside it, in any order: each move finds a file through the present
// names of its folders.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "palvex/core/rename/RenameFileOperations.hpp"
#include "palvex/core/rename/RenameJournal.hpp"
#include "palvex/core/rename/RenamePreview.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class RenameTransaction {
 public:
  struct Step {
    FileURL source;       // the file under its present name
    FileURL destination;  // its new name
    bool operator==(const Step&) const = default;
  };

  // Why a transaction stopped. The transaction produces no message text; the
  // caller words each case.
  struct Failure {
    enum class Kind {
      sourceMissing,      // url: nothing at this step's source
      destinationExists,  // url: an entry that is not part of the batch has this name
      duplicate,          // name: two steps have the same destination (ignoring case)
      system,             // url, message: a move failed
    };
    Kind kind = Kind::system;
    FileURL url;          // sourceMissing, destinationExists, system
    std::string name;     // duplicate: the last component of the second destination
    std::string message;  // system: the system's description of the error

    static Failure sourceMissing(FileURL url) { return {Kind::sourceMissing, std::move(url), {}, {}}; }
    static Failure destinationExists(FileURL url) { return {Kind::destinationExists, std::move(url), {}, {}}; }
    static Failure duplicate(std::string name) { return {Kind::duplicate, {}, std::move(name), {}}; }
    static Failure system(FileURL url, std::string message) {
      return {Kind::system, std::move(url), {}, std::move(message)};
    }
    bool operator==(const Failure&) const = default;
  };

  // A file that a roll-back could not bring back to its old name.
  struct Stranded {
    FileURL source;    // where the file was before the transaction
    FileURL location;  // where it is now: its hidden temporary or its new name
    std::string message;
    bool operator==(const Stranded&) const = default;
  };

  struct Outcome {
    std::vector<Step> completed;  // all steps on success, none otherwise
    std::optional<Failure> failure;
    bool rolledBack = false;       // moves had begun and were reversed
    std::vector<Stranded> stranded;  // files the roll-back left elsewhere

    bool isSuccess() const { return !failure; }
    bool operator==(const Outcome&) const = default;
  };

  RenameTransaction() = default;
  explicit RenameTransaction(std::vector<Step> steps) : steps_(std::move(steps)) {}
  // One step for every changed item without a problem, in item order.
  explicit RenameTransaction(const RenamePreview& preview);

  const std::vector<Step>& steps() const { return steps_; }

  // The first reason the batch cannot run against the disk as it is now;
  // moves nothing.
  std::optional<Failure> revalidate(RenameFileOperations& files = defaultRenameFileOperations()) const;

  // Moves; never throws. Can run any number of times. Before the first move
  // only duplicate destinations are refused; a missing source or a taken
  // name fails its own move (sourceMissing, destinationExists), and the moves
  // made before it are rolled back. The window revalidates as the user
  // confirms; asking the disk again here would cost every file two lookups.
  Outcome execute(RenameFileOperations& files = defaultRenameFileOperations()) const;
  // The same, keeping a journal of the moves in `journal` while they run.
  Outcome execute(RenameFileOperations& files, const RenameJournal& journal) const;

  // Every step with source and destination exchanged, in the same order: the
  // undo of a successful run. A file inside a folder of the batch is named
  // under that folder's new name, as the run left it. Its own outcome says
  // whether the undo worked.
  RenameTransaction inverse() const;

  bool operator==(const RenameTransaction&) const = default;

 private:
  Outcome run(RenameFileOperations& files, const RenameJournal* journal) const;

  std::vector<Step> steps_;
};

// Prefix of the hidden temporary names.
inline constexpr std::string_view kRenameTemporaryPrefix = ".palvex-rename-";

}  // namespace palvex
