#pragma once

// The preview of a batch rename: for every file the name it would receive and,
// where that name cannot or need not be used, the problem with it. Pure data;
// the only disk access is the `exists` callable that the caller supplies.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "palvex/core/rename/RenameRules.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

enum class RenameProblem {
  empty,             // nothing but white space, or nothing but "." and the extension
  invalidName,       // "/", ":", ".", "..", a control character, too long, not UTF-8
  duplicateInBatch,  // another file of the batch proposes the same name, ignoring case
  existsOnDisk,      // a file outside the batch has that name
  unchanged,         // the proposed name is the current one
  ruleFailed,        // a rule could not compute the name (regex time limit, counter out of range)
  undecodableName,   // the file's current name is not UTF-8; the file is left alone
};

struct RenamePreviewItem {
  FileURL source;
  std::string proposedName;  // complete new name, exactly as proposed (untrimmed)
  std::optional<RenameProblem> problem;

  const FileURL& id() const { return source; }
  // The source's folder with the proposed name; meaningful for names the
  // validation accepts.
  FileURL destination() const;
  bool isChanged() const;

  bool operator==(const RenamePreviewItem&) const = default;
};

struct RenamePreview {
  std::vector<RenamePreviewItem> items;

  // Items with a changed name and no problem: the renames that would happen.
  std::size_t changedCount() const;
  // Items whose problem stops the batch (all but `unchanged` and `undecodableName`,
  // whose files are simply left as they are).
  std::size_t blockingProblems() const;
  bool canExecute() const;

  bool operator==(const RenamePreview&) const = default;
};

// The dates of one file, as the caller read them.
struct RenameFileDates {
  std::optional<Date> modified;
  std::optional<Date> created;
};

using RenameDateTable = std::unordered_map<FileURL, RenameFileDates>;
// Whether anything is at a location. Called synchronously, never kept.
using RenameExistsCheck = std::function<bool(const FileURL&)>;

class RenamePreviewEngine {
 public:
  RenamePreviewEngine() = delete;

  // Applies the rules in order to the base name of every URL (the name without
  // its extension; "archive.tar.gz" offers "archive.tar", ".profile" offers
  // itself), puts the extension back and validates the result.
  static RenamePreview preview(const std::vector<FileURL>& urls, const RenameRuleList& rules,
                               const RenameDateTable& attributes, const RenameExistsCheck& exists);

  // Validates complete names from elsewhere, one per URL. A missing name counts
  // as the file's current one; extra names are ignored.
  static RenamePreview validate(const std::vector<FileURL>& urls, const std::vector<std::string>& proposed,
                                const RenameExistsCheck& exists);
};

}  // namespace palvex
