#pragma once

// The borderless button under a list that adds a row: the "plus.circle"
// symbol and the text of its title key, left-aligned in the accent colour. It
// stretches over the full width it is given and the whole of it takes clicks,
// also the empty part right of the text. Its objectName is the title key; a
// click (or Space while it has the focus) runs its action. Main thread.

#include <functional>
#include <string_view>

#include <QAbstractButton>

namespace palvex {

class AddRowButton : public QAbstractButton {
  Q_OBJECT

 public:
  AddRowButton(std::string_view titleKey, std::function<void()> action, QWidget* parent = nullptr);

  // The title as shown, without mnemonic escaping.
  QString title() const { return title_; }
  // The colour of the symbol and the text.
  QColor color() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
};

}  // namespace palvex
