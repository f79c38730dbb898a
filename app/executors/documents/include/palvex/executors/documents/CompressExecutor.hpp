#pragma once

// "file.compress": packs the selected files and folders, which must share one
// folder, into one archive beside them. The option word picks the kind:
// "targz" and "tarzst" give tar archives, "encrypted" and "volumes" open the
// archive-options window, anything else gives a ZIP archive at level 5.

#include <string>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class CompressExecutor final : public ActionExecutor {
 public:
  // Seconds the archive service may take for one archive.
  static constexpr double archiveTimeout = 900;

  ActionID actionID() const override { return ActionID("file.compress"); }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }
  int maxConcurrency() const override { return 1; }
  bool readsTools() const override { return true; }

  // Throws ExecutionError: noInput, mixedLocations (before any window opens),
  // cancelled (the window or the conflict prompt dismissed, or a skip), and
  // archiveFailed with the archive's name and the service's reason. On
  // success every input succeeded, the parts written are the outputs (and
  // revealed), and the notice counts the inputs.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;
};

}  // namespace palvex
