/*
 * Builds the permissions page as a scrolling column of four cards: the Files extension, file
 * access, notifications and the privacy reset. The file and reset cards are fixed texts; the other
 * two follow FilesExtensionStatus and PermissionCenter through observations. showExtension
 * rebuilds the chip and the install command, while showPermissions sets the notification text and
 * adds or removes the repair box. The repair box depends on both sources, so a change of the
 * extension runs both methods.
 */
#include "palvex/pages/permissions/widgets/PermissionsPage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/FormSection.hpp"
#include "palvex/feedback/widgets/StatusChip.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/pages/permissions/NotificationStatusKey.hpp"
#include "palvex/pages/permissions/PermissionCenter.hpp"
#include "palvex/pages/permissions/widgets/CommandRow.hpp"
#include "palvex/pages/permissions/widgets/ExtensionRepairBox.hpp"

namespace palvex {

namespace {

const QColor kGreen(52, 199, 89);
const QColor kOrange(255, 149, 0);

// The widgets may come without a parent: adding them to the layout makes them children of the box.
// The box itself has no parent yet, so the caller must place it somewhere that takes it over.
QWidget* sideBySide(std::initializer_list<QWidget*> widgets) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
  return box;
}

// The label is returned without a parent, so the caller has to put it into a row or a layout. The
// name is read as Latin-1.
QLabel* secondaryLabel(std::string_view key, const char* name) {
  auto* label = new QLabel(text(key));
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

}  // namespace

PermissionsPage::PermissionsPage(FilesExtensionStatus& extension, PermissionCenter& permissions, QWidget* parent)
    : QWidget(parent), extension_(extension), permissions_(permissions) {
  setObjectName(QStringLiteral("permissionsPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the content take the width of the viewport, so that the footers and rows follow the
  // window's size.
  scroll->setWidgetResizable(true);
  auto* content = new QWidget(scroll);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(18);
  auto* title = new QLabel(text("sidebar.permissions"), content);
  title->setFont(PalvexTypography::sheetTitle());
  layout->addWidget(title);

  // The Files extension.
  auto* extensionSection = new FormSection(FormSection::Style::card, text("permissions.section.extension"),
                                           text("permissions.extension.footer"), content);
  // The chip gets a box of its own, so showExtension can replace it without disturbing the button
  // beside it.
  auto* chipBox = new QWidget;
  chipSlot_ = new QHBoxLayout(chipBox);
  chipSlot_->setContentsMargins(0, 0, 0, 0);
  auto* show = makeButton("permissions.extension.show", ButtonStyle::tool);
  connect(show, &QPushButton::clicked, this, [this] { extension_.openManagementInterface(); });
  extensionSection->addRow(text("permissions.extension"), sideBySide({chipBox, show}));
  // Kept because the install command and the repair box join this card later, as the state calls
  // for them.
  extensionRows_ = extensionSection->rows();
  layout->addWidget(extensionSection);

  // Files and folders: nothing to grant.
  auto* files = new FormSection(FormSection::Style::card, text("permissions.section.files"),
                                text("permissions.files.footer"), content);
  files->addRow(text("permissions.files"), secondaryLabel("permissions.notNeeded", "permissions.files.state"));
  layout->addWidget(files);

  // Notifications.
  auto* notifications = new FormSection(FormSection::Style::card, text("permissions.section.notifications"),
                                        text("permissions.notifications.footer"), content);
  notificationStatus_ = secondaryLabel("permissions.notifications.checking", "permissions.notifications.status");
  QWidget* notificationContent = notificationStatus_;
  // Asked once, while the page is built. Without a settings page to open, the status label stands
  // alone in the row.
  if (permissions_.canOpenNotificationSettings()) {
    auto* open = makeButton("permissions.openSystemSettings", ButtonStyle::tool);
    connect(open, &QPushButton::clicked, this, [this] { permissions_.openNotificationSettings(); });
    notificationContent = sideBySide({notificationStatus_, open});
  }
  notifications->addRow(text("permissions.notifications"), notificationContent);
  layout->addWidget(notifications);

  // The privacy reset: nothing to reset.
  auto* reset = new FormSection(FormSection::Style::card, text("permissions.section.reset"),
                                text("permissions.reset.footer"), content);
  reset->addRow(text("permissions.reset"), secondaryLabel("permissions.notNeeded", "permissions.reset.state"));
  layout->addWidget(reset);
  layout->addStretch(1);

  scroll->setWidget(content);
  outer->addWidget(scroll);

  // The order matters little for the result but both calls are needed: going from notInstalled to
  // installedNotLoaded removes the install command in the first and adds the repair box in the
  // second.
  extensionObservation_ = extension_.observe([this](const FilesExtensionState&) {
    showExtension();
    showPermissions();
  });
  permissionsObservation_ = permissions_.observe([this] { showPermissions(); });
  // The observers are in place before either refresh, so a change announced by one reaches the
  // page. The two direct calls fill the page even if nothing is announced, and both methods can
  // run again without adding anything twice.
  extension_.refresh();
  showExtension();
  showPermissions();
  permissions_.refresh();
}

void PermissionsPage::showExtension() {
  const FilesExtensionState state = extension_.state();
  // A chip is built for one text and colour, so it is replaced on each call. Deleting the old one
  // also takes it out of its layout.
  delete chip_;
  switch (state) {
    case FilesExtensionState::notInstalled:
      chip_ = new StatusChip(text("permissions.extension.disabled"), kOrange);
      break;
    case FilesExtensionState::installedNotLoaded:
      chip_ = new StatusChip(text("permissions.extension.notLoaded"), kOrange);
      break;
    case FilesExtensionState::on:
      chip_ = new StatusChip(text("permissions.extension.enabled"), kGreen);
      break;
  }
  chip_->setObjectName(QStringLiteral("permissions.extension.chip"));
  chipSlot_->addWidget(chip_);
  const bool install = state == FilesExtensionState::notInstalled;
  // The pointer doubles as the record of whether the row is there, so a repeated state neither
  // adds a second row nor deletes one twice.
  if (install && !installLine_) {
    installLine_ = makeCommandRow("permissions.extension.install", extensionInstallCommand(),
                                  "permissions.extension.installCommand", "permissions.extension.copyInstall");
    // Index 1 puts the command behind the first item of the card, whereas the repair box is
    // appended at the end.
    extensionRows_->insertWidget(1, installLine_);
  } else if (!install && installLine_) {
    delete installLine_;
    installLine_ = nullptr;
  }
}

void PermissionsPage::showPermissions() {
  notificationStatus_->setText(text(notificationStatusKey(permissions_.notificationStatus())));
  // With the extension on, a repair outcome that appears or is cleared changes this answer, which
  // is why it is asked on permission changes too.
  const bool wanted = ExtensionRepairBox::isWanted(extension_.state(), permissions_);
  if (wanted && !repairBox_) {
    repairBox_ = new ExtensionRepairBox(permissions_);
    extensionRows_->addWidget(repairBox_);
  } else if (!wanted && repairBox_) {
    // This can run while permission observers are being told of a change, and the box is one of
    // them. deleteLater keeps it alive until control is back in the event loop; clearing the
    // pointer at once lets a new box be made meanwhile.
    repairBox_->deleteLater();
    repairBox_ = nullptr;
  }
}

}  // namespace palvex
