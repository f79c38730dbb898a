#pragma once

// The output-mode panel: asked before a batch that may write its results
// over its sources. Two choices, keep both files (chosen at first) or
// overwrite the sources, each a row that a click anywhere on it selects,
// and a checkbox that makes the choice the standing policy. Continue and
// Return answer the choice; Cancel, Escape and the close box answer none
// (see LivePanels::Options). Every panel starts afresh. Main thread.

#include <cstdint>
#include <memory>

#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/pipeline/OutputModeChoice.hpp"

class QDialog;

namespace palvex {

QDialog* openOutputModePrompt(const std::shared_ptr<PendingPrompt<OutputModeChoice>>& prompt, std::int64_t count,
                              OutputModeKind kind);

}  // namespace palvex
