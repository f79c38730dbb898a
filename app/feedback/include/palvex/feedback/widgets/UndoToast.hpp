#pragma once

// The small notice a page places over its own content after a removal: one
// line of text and a button that takes the removal back, in the toasts'
// capsule look. It has no timer: the page decides when it comes and goes and
// what Undo does. insertUndoToast and removeUndoToast bring it in and take it
// away with the toasts' motion (a fade while it moves from or to the bottom
// edge of the page). Main thread.

#include <chrono>
#include <functional>
#include <memory>

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "palvex/platform/Scheduler.hpp"

namespace palvex {

class CapsuleButton;
class ElidingLabel;

class UndoToast final : public QWidget {
  Q_OBJECT

 public:
  // `text` is shown as plain text on one line, elided when the page is too
  // narrow; the button's title is the text of `undoTitleKey`, which is also
  // its objectName.
  UndoToast(const QString& text, const QString& undoTitleKey, QWidget* parent = nullptr);
  ~UndoToast() override;

  void setText(const QString& text);
  QString text() const;

 Q_SIGNALS:
  // The user pressed the button.
  void undoRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ElidingLabel* label_;
  CapsuleButton* button_;
};

// Makes `toast` a child of `host` and moves it in to `position` (its top-left
// corner in the host) from the host's bottom edge while it fades in. A toast
// the host has not sized takes its preferred size.
void insertUndoToast(QWidget& host, UndoToast& toast, const QPoint& position);
// Moves `toast` down to its host's bottom edge while it fades out, then
// deletes it (on a later turn of the event loop).
void removeUndoToast(UndoToast& toast);
// Where a page shows its undo toast: centred, 16 px above its bottom edge.
QPoint undoToastPosition(const QWidget& host, const QWidget& toast);

// The undo toast of a page that offers to take a removal back for a while.
// Showing one takes down the one before; it goes when Undo is pressed (after
// `undo` ran), when the offer's time is up, or on dismiss(). Main thread.
class TimedUndoToast {
 public:
  static constexpr std::chrono::milliseconds standardOffer{4000};

  TimedUndoToast(QWidget& host, std::shared_ptr<Scheduler> scheduler, std::chrono::milliseconds offer = standardOffer);
  TimedUndoToast(const TimedUndoToast&) = delete;
  TimedUndoToast& operator=(const TimedUndoToast&) = delete;

  // `text` on the toast, named `objectName`.
  void show(const QString& text, const QString& objectName, std::function<void()> undo);
  void dismiss();
  // Keeps the toast in its place after the host changed size.
  void place();
  UndoToast* toast() const { return toast_; }

 private:
  QWidget& host_;
  std::shared_ptr<Scheduler> scheduler_;
  std::chrono::milliseconds offer_;
  QPointer<UndoToast> toast_;
  ScheduledCall timer_;
};

}  // namespace palvex
