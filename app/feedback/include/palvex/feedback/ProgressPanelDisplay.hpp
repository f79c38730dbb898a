#pragma once

// What the progress presenter asks of whatever draws its panel: show the panel
// with a list of rows, redraw it with a new list, take it down. The presenter
// decides when; the display only draws. Every call is made on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palvex/support/UUID.hpp"

namespace palvex {

// One running operation as the panel draws it.
struct ProgressRow {
  UUID id;
  std::string title;   // shown as plain text on one line
  std::string detail;  // the progress text under the title
  // Done so far, 0 to 1; none while unknown (the row shows a spinner instead
  // of a bar).
  std::optional<double> fraction;

  bool operator==(const ProgressRow&) const = default;
};

class ProgressPanelDisplay {
 public:
  // Called with a row's id when its Cancel button is pressed.
  using CancelHandler = std::function<void(const UUID&)>;

  virtual ~ProgressPanelDisplay() = default;

  // Builds the panel with `rows` (never empty) and brings it up; until the
  // next show, a Cancel button calls `cancel`. Only called while hidden.
  virtual void showPanel(const std::vector<ProgressRow>& rows, CancelHandler cancel) = 0;
  // Redraws the shown panel with `rows` (never empty), sized and placed again.
  virtual void updatePanel(const std::vector<ProgressRow>& rows) = 0;
  // Takes the panel down. Only called while shown.
  virtual void hidePanel() = 0;
};

}  // namespace palvex
