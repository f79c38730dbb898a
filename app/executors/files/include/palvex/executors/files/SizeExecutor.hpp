#pragma once

// The total size of the selection ("folder.calculateSize",
// "file.calculateTotalSize"), shown in the result panel: folders by what
// their files take on disk (DirectorySizer), other items by their own size.
// Two requests at a time.

#include <cstdint>
#include <string>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class SizeExecutor final : public ActionExecutor {
 public:
  explicit SizeExecutor(ActionID actionID) : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }
  int maxConcurrency() const override { return 2; }

  // No input throws ExecutionError::noInput(). Each input in order (a stop
  // before it throws CancellationError): a folder adds DirectorySizer's bytes
  // and items; anything else (a file, a symbolic link, which is not
  // followed, or an item that cannot be read) adds its own size, or 0, and
  // one item. A file with several hard links is counted once in the whole
  // run. Presents the result panel (title: the name of a single input, else
  // "size.selection.title %lld"; one line "size.result %@ %lld"; the size
  // text to copy) and waits for it. Succeeds with every input; the size text
  // is the one warning; no notice. Never fails on the file system.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
