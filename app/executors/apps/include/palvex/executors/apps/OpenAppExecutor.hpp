#pragma once

// "open.terminal", "open.editor" and "open.app": the open-with entries the
// user keeps (terminals, code editors, other applications). The target is
// the first input: the window's folder, the folder, or the first selected
// file. An entry with launch arguments (a terminal that takes its folder as
// an argument) is started as a new instance with "{dir}" replaced by the
// target's path; every other application gets the inputs to open, and a
// terminal given a folder that way starts in it (the desktop layer sees to
// that). Nothing on disk changes.

#include <functional>

#include "palvex/core/channel/OpenApps.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class OpenAppExecutor final : public ActionExecutor {
 public:
  // The open-with entries as they are now; called from the request's thread
  // (it may block while it reads the store on the main thread).
  using AppsLookup = std::function<OpenApps()>;

  OpenAppExecutor(ActionID actionID, AppsLookup apps) : actionID_(std::move(actionID)), apps_(std::move(apps)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }

  // No input throws noInput(); a parameter other than an application
  // (none included) throws unsupportedAction(actionID). The name in error
  // texts is the entry's display name, or the stored identifier when the
  // entries lack it. No installed application throws applicationNotFound,
  // a desktop that refuses openFailed, both with that name. The result
  // lists every input as succeeded; no notice.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
  AppsLookup apps_;
};

}  // namespace palvex
