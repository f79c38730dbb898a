/*
 * Builds non-modal alert boxes and their buttons so that titles and messages appear literally,
 * with no markup or mnemonic read into them.
 */
#include "MessageBoxes.hpp"

#include <QLabel>
#include <QPushButton>

#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/ElidingLabel.hpp"

namespace palvex {

QMessageBox* makeAlert(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent) {
  auto* box = new QMessageBox(icon, QString(), QString(), QMessageBox::NoButton, parent);
  box->setTextFormat(Qt::PlainText);
  // The window manager shows the program's name for a window without a title.
  box->setWindowTitle(singleLineText(title));
  box->setText(title);
  box->setInformativeText(message);
  // The informative text has its own label, created when that text is set, so this loop has to
  // follow it; the box's format reaches only the main text.
  for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::NonModal);
  return box;
}

QPushButton* addButton(QMessageBox* box, const QString& key, const QString& title, QMessageBox::ButtonRole role) {
  QPushButton* button = box->addButton(mnemonicEscaped(title), role);
  button->setObjectName(key);
  button->setAccessibleName(title);
  return button;
}

}  // namespace palvex
