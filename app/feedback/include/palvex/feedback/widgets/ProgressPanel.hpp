#pragma once

// The floating panel that lists running operations: a small dark card at the
// bottom right of the screen under the mouse pointer, clear of the toasts'
// lane and of the title bars and buttons of maximised windows at the top,
// one block per row (title,
// progress text, a spinner while the progress is unknown or a bar once it is
// known, and a Cancel button). It never takes the focus or activates the
// application, and has no window shadow.
//
// The panel only draws what ProgressPresenter decides; every call is made on
// the main thread. Titles and progress texts are plain text on one line,
// elided to the panel's fixed width. The panel is sized and placed again on
// every show and update.

#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "palvex/feedback/ProgressPanelDisplay.hpp"

class QRect;
class QSize;
class QPoint;
class QVBoxLayout;

namespace palvex {

class ProgressPresenter;
class Scheduler;

class ProgressPanel final : public QWidget, public ProgressPanelDisplay {
  Q_OBJECT

 public:
  // Width of the card; the window adds a transparent margin around it.
  static constexpr int contentWidth = 300;
  static constexpr int margin = 8;

  explicit ProgressPanel(QWidget* parent = nullptr);
  ~ProgressPanel() override;

  void showPanel(const std::vector<ProgressRow>& rows, CancelHandler cancel) override;
  void updatePanel(const std::vector<ProgressRow>& rows) override;
  void hidePanel() override;

 private:
  class RowBlock;

  void setRows(const std::vector<ProgressRow>& rows);
  void sizeAndPlace();
  void cancelPressed(const UUID& id);

  QWidget* card_ = nullptr;
  QVBoxLayout* cardLayout_ = nullptr;
  std::vector<RowBlock*> blocks_;
  CancelHandler cancel_;
};

// Where the panel's top-left corner goes for a panel of `size`: 16 pixels in
// from the bottom right corner of `availableArea` (a screen's area without
// panels and docks; without a screen, (0, 0, 1440, 900)), or, where it would
// reach into the toasts' lane (toastLane) on a narrow screen, 16 pixels
// above that lane; never higher than 16 pixels below the area's top.
QPoint progressPanelOrigin(const std::optional<QRect>& availableArea, const QSize& size);

// The available area of the screen under the mouse pointer, else of the
// primary screen; none without any screen.
std::optional<QRect> progressPanelScreenArea();

// The application's presenter, drawing into a new ProgressPanel and timed on
// the main context. Destroy it before the QApplication.
std::shared_ptr<ProgressPresenter> makeApplicationProgressPresenter();

}  // namespace palvex
