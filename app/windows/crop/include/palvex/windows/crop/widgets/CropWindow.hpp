#pragma once

// The crop window, a floating panel on the live host panels (see
// LivePanels::Options): the picture on a canvas in a scroll area, drawn from
// a copy scaled to the current zoom (one kept at a time, never at the
// picture's full size unless that is what the zoom shows), the selection with
// its eight handles over a darkened surround, a zoom slider, Select All and
// the selection's size. Crop and Return answer the selection to overwrite
// the picture; Save As asks for a file first (cancelling it changes
// nothing); Cancel, Escape and the close box answer none. The answer's
// rectangle is in pixels of the picture file. Main thread, except
// prepareCropWindow.

#include <functional>
#include <memory>
#include <optional>

#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/pipeline/CropDecision.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/windows/crop/CropRaster.hpp"
#include "palvex/windows/crop/CropSaveRequest.hpp"

class QDialog;
class QWidget;

namespace palvex {

struct Picture;

struct CropWindowDependencies {
  using Chosen = std::function<void(std::optional<FileURL>)>;
  // Asks where to save: calls `chosen` once, with the file or with none.
  // Default: a window-modal file dialog opened without a nested loop.
  std::function<void(QWidget* parent, const CropSaveRequest&, Chosen chosen)> chooseSaveFile;
};

using CropWindowOpener = std::function<void(const std::shared_ptr<PendingPrompt<CropDecision>>&)>;

// Copies `picture` into the window's own raster (call it on the request's
// thread) and gives the opener that shows the window for it (main thread).
CropWindowOpener prepareCropWindow(const FileURL& url, const Picture& picture,
                                   CropWindowDependencies dependencies = {});

QDialog* openCropWindow(const std::shared_ptr<PendingPrompt<CropDecision>>& prompt, const FileURL& url,
                        std::shared_ptr<const CropRaster> image, CropWindowDependencies dependencies = {});

}  // namespace palvex
