#pragma once

// The switch of a settings row and the secondary text of the preferences
// pages. Main thread.

#include <QCheckBox>
#include <QString>

#include "palvex/feedback/widgets/WidgetText.hpp"

class QLabel;

namespace palvex {

// A switch of a settings row: a check box whose frame reads on the dark
// palette too (Fusion draws it from the window colour, nearly black there).
class SwitchBox final : public QCheckBox {
 public:
  explicit SwitchBox(QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void followPalette();
};

// A label of plain text in the secondary colour, wrapping.
QLabel* secondaryText(const QString& text, QWidget* parent = nullptr);

}  // namespace palvex
