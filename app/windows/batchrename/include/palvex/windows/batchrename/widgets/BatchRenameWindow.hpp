#pragma once

// The batch-rename window, an ordinary top-level window on the live host
// panels (see LivePanels::Options): the mode buttons (every mode but smart),
// the current mode's fields, and the preview of every file's new name with
// its problem, recomputed once per edit. In smart mode the user asks the AI
// service for names (on a worker) and may edit each suggestion. Rename and
// Return answer the transaction while the rename may run (the disk is asked
// once more first); Cancel, Escape and the close box answer none. It opens
// with the focus in the current mode's first field. Main thread.

#include <functional>
#include <memory>
#include <vector>

#include "palvex/core/rename/RenameTransaction.hpp"
#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/pipeline/RenameMode.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/windows/batchrename/BatchRenameModel.hpp"

class QDialog;

namespace palvex {

struct BatchRenameWindowDependencies {
  // The model's disk, clock and smart-rename function (empty: smart rename
  // is unavailable) with its main-thread poster (default: the main context).
  BatchRenameModel::Dependencies model;
  // Opens the AI service settings; empty hides the button that offers them.
  std::function<void()> openSettings;
};

QDialog* openBatchRenameWindow(const std::shared_ptr<PendingPrompt<RenameTransaction>>& prompt,
                               const std::vector<FileURL>& urls, RenameMode mode,
                               BatchRenameWindowDependencies dependencies);

}  // namespace palvex
