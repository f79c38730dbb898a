#pragma once

// Puts an indented text tree of a folder on the clipboard ("folder.copyTree"):
//
//   Project/
//   ├── README.md
//   └── src/
//       └── main.c
//
// Entries in natural order, hidden ones left out (a leading "." or a name in
// the folder's ".hidden"), folders marked with "/", symbolic links shown as
// leaves and never followed. The tree stops after maxEntries lines (a last
// line "…" then says so) and lists folders down to depth maxDepth (the root
// is depth 0), so both the walk and the text stay bounded.

#include <cstdint>
#include <string>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class CopyTreeExecutor final : public ActionExecutor {
 public:
  static constexpr std::int64_t maxEntries = 2000;
  static constexpr int maxDepth = 11;

  struct Listing {
    std::string text;          // lines joined by "\n", no final line feed
    std::int64_t entries = 0;  // entry lines written (the root's line not counted)
    bool truncated = false;    // the walk stopped at maxEntries
    bool operator==(const Listing&) const = default;
  };

  explicit CopyTreeExecutor(ActionID actionID) : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }

  // No input throws ExecutionError::noInput(); the root is the first input.
  // Any error of tree() ends the request and leaves the clipboard alone.
  // Otherwise writes the text and succeeds with the root and the notice
  // "feedback.treeCopied %lld" with the entry count, with the detail
  // "tree.truncated %lld" (maxEntries) when the tree was cut short.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // The tree of the folder at `root`. A folder that cannot be listed at any
  // depth, or a root that is not a folder, throws std::system_error
  // ("<name>: <reason>"). Reads the disk.
  static Listing tree(const FileURL& root);

 private:
  ActionID actionID_;
};

}  // namespace palvex
