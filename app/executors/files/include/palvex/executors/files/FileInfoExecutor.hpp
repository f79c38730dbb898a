#pragma once

// The file-information window for the first selected item ("file.info"):
// name, kind, size (a folder measured by DirectorySizer, with its number of
// files), creation and modification dates and path. The window only shows;
// the executor does not wait for it.

#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/FileInfo.hpp"

namespace palvex {

class FileInfoExecutor final : public ActionExecutor {
 public:
  explicit FileInfoExecutor(ActionID actionID) : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  // Reads what the system says of an item, never its content.
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::anyItem; }

  // No input throws ExecutionError::noInput(); further inputs are ignored.
  // The item's information (info()) goes to the panels' presentInfo; its
  // errors end the request. Succeeds with the first input; no notice.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // What the window shows of the item at `url`, a symbolic link describing
  // itself (not followed): the kind is the desktop's description of its
  // content type ("" when there is none); a folder's size and item count are
  // DirectorySizer's, anything else has its own size and no item count; the
  // creation date where the file system records one. Throws std::system_error
  // ("<name>: <reason>") when the item cannot be examined, CancellationError
  // once `stop` is requested while a folder is measured. Reads the disk.
  static FileInfo info(const FileURL& url, std::stop_token stop = {});

 private:
  ActionID actionID_;
};

}  // namespace palvex
