#include "palvex/feedback/widgets/RemovalQuestion.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"

namespace palvex {

namespace {

QPushButton* addButton(QMessageBox* box, std::string_view key, QMessageBox::ButtonRole role) {
  const QString text = QString::fromStdString(L10n::string(key));
  QPushButton* button = box->addButton(mnemonicEscaped(text), role);
  button->setObjectName(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  button->setAccessibleName(text);
  return button;
}

}  // namespace

QMessageBox* askBeforeRemoving(QWidget* parent, const RemovalQuestion& question,
                               std::function<void(bool remove)> answered) {
  auto* box = new QMessageBox(parent);
  box->setObjectName(question.objectName);
  box->setIcon(QMessageBox::Warning);
  box->setTextFormat(Qt::PlainText);
  box->setText(question.title);
  box->setInformativeText(question.message);
  for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  QPushButton* remove = addButton(box, question.confirmKey, QMessageBox::DestructiveRole);
  QPushButton* cancel = addButton(box, "common.cancel", QMessageBox::RejectRole);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QMessageBox::finished, box, [box, remove, answered = std::move(answered)](int) {
    if (answered) answered(box->clickedButton() == remove);
  });
  box->open();
  return box;
}

}  // namespace palvex
