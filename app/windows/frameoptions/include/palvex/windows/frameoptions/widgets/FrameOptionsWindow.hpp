#pragma once

// The frame-options panel of the frames action: the interval in seconds, the
// frame limit (a preset or a typed number) and a status line with what the
// choice yields for the sample video. It opens with the focus in the
// interval. Start and Return answer only a usable choice within the cap;
// Cancel, Escape and the close box answer none (see LivePanels::Options).
// Main thread.

#include <memory>

#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/pipeline/FrameOptions.hpp"

class QDialog;

namespace palvex {

QDialog* openFrameOptionsPrompt(const std::shared_ptr<PendingPrompt<FrameOptions>>& prompt, double duration,
                                const FrameOptions& defaults);

}  // namespace palvex
