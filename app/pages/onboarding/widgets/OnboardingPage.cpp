/*
 * Shows the first-start page: a centred column with the state of the Files extension and a button
 * that opens its dialog. The constructor builds the fixed part, and two methods add or remove the
 * rest: showState() the install command, showRepair() the restart notice. Both compare what is
 * wanted with what is there, so they can be run after any notification. A change of the extension
 * runs both, in that order, and a change of the permissions only showRepair().
 */
#include "palvex/pages/onboarding/widgets/OnboardingPage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/TintedSymbol.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/pages/permissions/PermissionCenter.hpp"
#include "palvex/pages/permissions/widgets/CommandRow.hpp"
#include "palvex/pages/permissions/widgets/ExtensionRepairBox.hpp"
#include "palvex/stores/SettingsStore.hpp"

namespace palvex {

namespace {

// Centred in the column of 460, the notice is 20 narrower on each side.
constexpr int kRepairWidth = 420;
constexpr int kColumnWidth = 460;

// A wrapped, centred label that shows its text as written, even where it looks like markup.
QLabel* centred(const QString& value, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

OnboardingPage::OnboardingPage(FilesExtensionStatus& extension, PermissionCenter& permissions, SettingsStore& settings,
                               QWidget* parent)
    : QWidget(parent), extension_(extension), permissions_(permissions), settings_(settings) {
  setObjectName(QStringLiteral("onboardingPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(40, 30, 40, 30);
  outer->addStretch(1);
  // A fixed width, so that the wrapped texts get the height they need.
  auto* content = new QWidget(this);
  content->setFixedWidth(kColumnWidth);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(12);

  auto* icon = new TintedSymbol("puzzlepiece.extension", 48, QPalette::PlaceholderText, content);
  auto* title = centred(text("onboarding.title"), content);
  title->setObjectName(QStringLiteral("onboarding.title"));
  QFont titleFont = PalvexTypography::sheetTitle();
  // Scales the shared sheet title up by 1.3, so 20 points become 26; `titleFont` is a copy, and
  // the shared font stays as it is.
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
  title->setFont(titleFont);
  auto* body = centred(text("onboarding.body"), content);
  body->setForegroundRole(QPalette::PlaceholderText);
  // Starts empty; showState() fills it before the constructor ends.
  state_ = centred(QString(), content);
  state_->setObjectName(QStringLiteral("onboarding.state"));
  open_ = makeButton("onboarding.openSettings", ButtonStyle::primary, content);
  connect(open_, &QPushButton::clicked, this, [this] { openSettings(); });
  auto* hint = centred(text("onboarding.hint"), content);
  hint->setFont(PalvexTypography::caption());
  hint->setForegroundRole(QPalette::PlaceholderText);

  column_->addWidget(icon, 0, Qt::AlignHCenter);
  column_->addWidget(title);
  column_->addWidget(body);
  column_->addWidget(state_);
  column_->addSpacing(6);
  column_->addWidget(open_, 0, Qt::AlignHCenter);
  column_->addWidget(hint);
  auto* centre = new QHBoxLayout;
  centre->addStretch(1);
  centre->addWidget(content);
  centre->addStretch(1);
  outer->addLayout(centre);
  outer->addStretch(1);

  // The notice can depend on the permissions, but the state line and the install command do not.
  observation_ = permissions_.observe([this] { showRepair(); });
  extensionObservation_ = extension_.observe([this](const FilesExtensionState&) {
    showState();
    showRepair();
  });
  showState();
  showRepair();
  // Asked for after the observers are in place, so that a change it brings reaches the page.
  permissions_.refresh();
  open_->setFocus();
}

// Runs for the first press and for later ones; a repeat sets the same texts and flag again and
// opens the dialog once more.
void OnboardingPage::openSettings() {
  // Set before showRepair() below, which from now on also asks ExtensionRepairBox::isWanted().
  hasOpenedSettings_ = true;
  const QString again = text("onboarding.openSettings.again");
  // The button text needs "&" doubled to show it; the accessible name takes the plain text.
  open_->setText(mnemonicEscaped(again));
  open_->setObjectName(QStringLiteral("onboarding.openSettings.again"));
  open_->setAccessibleName(again);
  extension_.openManagementInterface();
  settings_.update([](AppSettings& settings) { settings.hasCompletedOnboarding = true; });
  permissions_.refresh();
  showRepair();
}

// The install command stands right under the state line that introduces it.
void OnboardingPage::showState() {
  const FilesExtensionState state = extension_.state();
  state_->setText(text("onboarding.state." + std::string(rawValue(state))));
  const bool install = state == FilesExtensionState::notInstalled;
  // The row is made once and kept while the state stays "not installed", so repeated notifications
  // do not stack up copies.
  if (install && !installLine_) {
    installLine_ = makeCommandRow("onboarding.install", extensionInstallCommand(), "onboarding.installCommand",
                                  "onboarding.copyInstall");
    column_->insertWidget(column_->indexOf(state_) + 1, installLine_);
  } else if (!install && installLine_) {
    // Deleting the row also takes it out of the column's layout; the pointer is cleared because
    // installLine() hands it out.
    delete installLine_;
    installLine_ = nullptr;
  }
}

// The restart notice shows as soon as Files has not loaded the installed
// module; its outcome stays once the button was pressed.
void OnboardingPage::showRepair() {
  const FilesExtensionState state = extension_.state();
  // An installed module that Files has not loaded is enough by itself. In any other state the
  // notice needs a press of the button first, and then isWanted() decides.
  const bool wanted = state == FilesExtensionState::installedNotLoaded ||
                      (hasOpenedSettings_ && ExtensionRepairBox::isWanted(state, permissions_));
  if (wanted && !repairBox_) {
    repairBox_ = new ExtensionRepairBox(permissions_, this);
    repairBox_->setFixedWidth(kRepairWidth);
    column_->addWidget(repairBox_, 0, Qt::AlignHCenter);
  } else if (!wanted && repairBox_) {
    // Deferred, so the box outlives the current call in case one of its own signals led here. The
    // pointer is cleared at once, and repairBox() gives null even before the box is gone.
    repairBox_->deleteLater();
    repairBox_ = nullptr;
  }
}

}  // namespace palvex
