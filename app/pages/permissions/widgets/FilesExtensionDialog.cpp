/*
 * Shows where the extension module belongs, whether it is installed and loaded, and the commands
 * that install and remove it, with a button that restarts Files. The commands are worked out once,
 * in the constructor, while the state line and the restart button follow two observations that
 * both end in showState. The dialog runs neither command itself; it offers them as rows to copy. A
 * restart goes through confirmRestartOfFiles before PermissionCenter::restartFiles is called.
 */
#include "palvex/pages/permissions/widgets/FilesExtensionDialog.hpp"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/permissions/ExtensionCommands.hpp"
#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/pages/permissions/PermissionCenter.hpp"
#include "palvex/pages/permissions/widgets/CommandRow.hpp"
#include "palvex/pages/permissions/widgets/RestartConfirmation.hpp"

namespace palvex {

namespace {

// Paths are bytes in the file system's encoding, so they are decoded as file names for display.
// The remove command takes the undecoded bytes instead.
QString local(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

}  // namespace

// The module argument goes into the install command alone; the location shown and the remove
// command both use ownModulePath.
FilesExtensionDialog::FilesExtensionDialog(FilesExtensionStatus& extension, PermissionCenter& permissions,
                                           QWidget* parent, QString module)
    : QDialog(parent), extension_(extension), permissions_(permissions) {
  setObjectName(QStringLiteral("extensionDialog"));
  setWindowTitle(text("extensionDialog.title"));
  setMinimumWidth(560);
  const std::string destination = FilesExtensionStatus::ownModulePath().string();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 18, 20, 16);
  layout->setSpacing(10);
  auto* title = new QLabel(text("extensionDialog.title"), this);
  title->setFont(PalvexTypography::sheetTitle());
  layout->addWidget(title);

  auto* where = new QGridLayout;
  where->setHorizontalSpacing(10);
  auto* moduleLabel = new QLabel(text("extensionDialog.module"), this);
  location_ = new QLabel(local(destination), this);
  location_->setObjectName(QStringLiteral("extensionDialog.location"));
  // A path may hold characters that look like markup, so automatic rich text detection is turned
  // off.
  location_->setTextFormat(Qt::PlainText);
  location_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  location_->setWordWrap(true);
  state_ = new QLabel(this);
  state_->setObjectName(QStringLiteral("extensionDialog.state"));
  state_->setTextFormat(Qt::PlainText);
  state_->setForegroundRole(QPalette::PlaceholderText);
  where->addWidget(moduleLabel, 0, 0, Qt::AlignTop);
  where->addWidget(location_, 0, 1);
  where->addWidget(state_, 1, 1);
  where->setColumnStretch(1, 1);
  layout->addLayout(where);

  auto* installRow = makeCommandRow("extensionDialog.install", extensionInstallCommand(module),
                                    "extensionDialog.installCommand", "extensionDialog.copyInstall", this);
  auto* removeRow = makeCommandRow("extensionDialog.remove", ExtensionCommands::remove(destination),
                                   "extensionDialog.removeCommand", "extensionDialog.copyRemove", this);
  // The fields are found by the object names passed to makeCommandRow just above. A name changed
  // in one place and not in the other leaves a null pointer here.
  install_ = installRow->findChild<QLineEdit*>(QStringLiteral("extensionDialog.installCommand"));
  remove_ = removeRow->findChild<QLineEdit*>(QStringLiteral("extensionDialog.removeCommand"));
  layout->addWidget(installRow);
  layout->addWidget(removeRow);

  auto* note = new QLabel(text("extensionDialog.note"), this);
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  note->setFont(PalvexTypography::caption());
  note->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(note);

  restart_ = makeButton("extensionDialog.restart", ButtonStyle::tool, this);
  auto* close = makeButton("extensionDialog.close", ButtonStyle::primary, this);
  close->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(restart_);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  // The question is answered after this handler has returned, so the callback checks that the
  // dialog still exists before it uses permissions_.
  QPointer<FilesExtensionDialog> self(this);
  connect(restart_, &QPushButton::clicked, this, [this, self] {
    confirmRestartOfFiles(this, [self] {
      if (self) self->permissions_.restartFiles();
    });
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  // The state passed to the observer is ignored, because showState reads both sources afresh and
  // so serves both observations. The direct call after them fills the state label, which is
  // created empty.
  extensionObservation_ = extension_.observe([this](const FilesExtensionState&) { showState(); });
  permissionsObservation_ = permissions_.observe([this] { showState(); });
  showState();
}

void FilesExtensionDialog::showState() {
  // There is no default case, so a new enumerator would leave the label with its former text until
  // it gets a case here.
  switch (extension_.state()) {
    case FilesExtensionState::notInstalled:
      state_->setText(text("extensionDialog.missing"));
      break;
    case FilesExtensionState::installedNotLoaded:
      state_->setText(text("extensionDialog.notLoaded"));
      break;
    case FilesExtensionState::on:
      state_->setText(text("extensionDialog.installed"));
      break;
  }
  // A running restart or a running repair disables the button, so a second restart can't be asked
  // for from here meanwhile. This is why the dialog observes the permissions as well as the
  // extension.
  restart_->setEnabled(!permissions_.isRestarting() && !permissions_.isRepairing());
}

}  // namespace palvex
