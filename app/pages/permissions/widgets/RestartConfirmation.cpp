/*
 * Asks before Files is restarted and runs the given function if the user agrees. The call returns
 * at once and the answer arrives later from the event loop, so whatever the function uses must
 * still exist then or be checked by it.
 */
#include "palvex/pages/permissions/widgets/RestartConfirmation.hpp"

#include <QMessageBox>
#include <QPushButton>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"

namespace palvex {

namespace {
}  // namespace

void confirmRestartOfFiles(QWidget* parent, std::function<void()> restart) {
  auto* box = new QMessageBox(parent);
  box->setObjectName(QStringLiteral("permissions.restart.confirm"));
  // Nobody keeps a pointer to the box, so it frees itself on closing, together with the stored
  // function.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::Warning);
  box->setTextFormat(Qt::PlainText);
  box->setWindowTitle(text("permissions.restart.confirm.title"));
  box->setText(text("permissions.restart.confirm.title"));
  box->setInformativeText(text("permissions.restart.confirm.message"));
  auto* accept = box->addButton(mnemonicEscaped(text("permissions.restart.confirm.action")), QMessageBox::DestructiveRole);
  accept->setObjectName(QStringLiteral("permissions.restart.confirm.action"));
  // The button's text is escaped for mnemonics; assistive tools get the plain text.
  accept->setAccessibleName(text("permissions.restart.confirm.action"));
  auto* cancel = box->addButton(mnemonicEscaped(text("common.cancel")), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("common.cancel"));
  cancel->setAccessibleName(text("common.cancel"));
  // Return and Escape both lead to cancel, so a restart takes a deliberate choice.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  QObject::connect(box, &QMessageBox::buttonClicked, box, [accept, restart = std::move(restart)](QAbstractButton* b) {
    // Cancel arrives here too and must do nothing. The function is called without a test, so it
    // may not be empty.
    if (b == accept) restart();
  });
  box->setWindowModality(Qt::WindowModal);
  box->open();
}

}  // namespace palvex
