#include "palvex/feedback/widgets/RemovalQuestion.hpp"

#include <QMessageBox>
#include <QPushButton>

#include "MessageBoxes.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"

namespace palvex {

namespace {


}  // namespace

QMessageBox* askBeforeRemoving(QWidget* parent, const RemovalQuestion& question,
                               std::function<void(bool remove)> answered) {
  QMessageBox* box = makeAlert(QMessageBox::Warning, question.title, question.message, parent);
  box->setObjectName(question.objectName);
  QPushButton* remove =
      addButton(box, keyName(question.confirmKey), palvex::text(question.confirmKey), QMessageBox::DestructiveRole);
  QPushButton* cancel =
      addButton(box, QStringLiteral("common.cancel"), palvex::text("common.cancel"), QMessageBox::RejectRole);
  // Return never removes: it takes Cancel even while the removing button has
  // the focus (a focused button otherwise stands in as the default).
  remove->setAutoDefault(false);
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
