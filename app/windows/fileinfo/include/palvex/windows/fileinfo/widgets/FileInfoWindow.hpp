#pragma once

// The file-information panel: the item's icon (from its type and the icon
// theme), name and kind, then its size (decimal units; a folder's with its
// item count), creation and modification dates (the locale's short form;
// a missing date has no row) and path, with Copy Path and Show in File
// Manager, neither of which closes the panel. Names and paths are outside
// text: plain, on one line, shortened in the middle. It answers nothing:
// `shown` only gets the panel's closer (see LivePanels::Options). Main
// thread.

#include <functional>
#include <memory>

#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/pipeline/FileInfo.hpp"

class QDialog;

namespace palvex {

struct FileInfoPanelActions {
  // Shows the item in the file manager. Default: the file manager's
  // ShowItems call on the session bus.
  std::function<void(const FileURL&)> reveal;
};

QDialog* openFileInfoPanel(const std::shared_ptr<AnyPendingPrompt>& shown, const FileInfo& info,
                           FileInfoPanelActions actions = {});

}  // namespace palvex
