#pragma once

// The borderless button that removes one row of a list: only the "trash"
// symbol, red while the pointer is over it and in the secondary text colour
// otherwise. It shows no text; screen readers hear the text of its label key,
// and its objectName is that key. A click (or Space while it has the focus)
// runs its action. Main thread.

#include <functional>
#include <string_view>

#include <QAbstractButton>

namespace palvex {

class RemoveButton : public QAbstractButton {
  Q_OBJECT

 public:
  RemoveButton(std::string_view labelKey, std::function<void()> action, QWidget* parent = nullptr);

  bool isHovered() const { return hovered_; }
  // The colour the symbol is drawn in now.
  QColor symbolColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
};

}  // namespace palvex
