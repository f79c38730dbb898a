#pragma once

// The small notice a page places over its own content after a removal: one
// line of text and a button that takes the removal back, in the toasts'
// capsule look. It has no timer: the page decides when it comes and goes and
// what Undo does. insertUndoToast and removeUndoToast bring it in and take it
// away with the toasts' motion (a fade while it moves from or to the bottom
// edge of the page). Main thread.

#include <QString>
#include <QWidget>

class QPoint;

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

}  // namespace palvex
