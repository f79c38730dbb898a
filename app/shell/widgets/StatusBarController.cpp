#include "palvex/shell/widgets/StatusBarController.hpp"

#include <exception>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/BrandIcon.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/shell/widgets/XEmbedTrayColours.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

// "&" in an action's text is a mnemonic; the tray menu's texts are plain.
QString actionText(const std::string& key) { return qText(L10n::string(key)).replace('&', QStringLiteral("&&")); }

QIcon trayImage() {
  // An X11 tray manager may name the colour its icons take (a dark panel on
  // a light desktop); only there is it asked.
  const bool onX11 = QGuiApplication::platformName() == QStringLiteral("xcb");
  QIcon icon = BrandIcon::trayIcon(onX11 ? xembedTrayForeground() : std::nullopt);
  if (icon.isNull()) icon = QApplication::windowIcon();
  // A tray icon without an image is refused by the desktop (and warned
  // about by Qt), so fall back to the style's own.
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  return icon;
}

}  // namespace

StatusBarController::StatusBarController(Dependencies dependencies, Installation installation, QObject* parent)
    : QObject(parent),
      perform_(std::move(dependencies.perform)),
      extensionState_(std::move(dependencies.extensionState)),
      installation_(installation) {
  setVisible(dependencies.settings.settings().showMenuBarIcon);
  // The icon is drawn in the palette's text colour (unless the tray names
  // its own): a new palette (the appearance changed) needs it sent to the
  // panel again, after asking the tray once more.
  QCoreApplication::instance()->installEventFilter(this);
  settingsObservation_ =
      dependencies.settings.observe([this](const AppSettings& settings) { setVisible(settings.showMenuBarIcon); });
}

StatusBarController::~StatusBarController() { remove(); }

void StatusBarController::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (installation_ != Installation::install) return;
  if (visible_) {
    install();
  } else {
    remove();
  }
}

void StatusBarController::install() {
  const QString name = qText(L10n::string("app.name"));
  menu_ = std::make_unique<QMenu>();
  menu_->setObjectName(QStringLiteral("statusBar.menu"));
  menu_->setAccessibleName(name);
  connect(menu_.get(), &QMenu::aboutToShow, this, &StatusBarController::rebuildMenu);

  trayIcon_ = std::make_unique<QSystemTrayIcon>();
  trayIcon_->setObjectName(QStringLiteral("statusBar"));
  trayIcon_->setIcon(trayImage());
  trayIcon_->setToolTip(name);
  trayIcon_->setContextMenu(menu_.get());
  trayIcon_->show();
}

bool StatusBarController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange && trayIcon_) {
    trayIcon_->setIcon(trayImage());
  }
  return QObject::eventFilter(watched, event);
}

void StatusBarController::remove() {
  if (trayIcon_) {
    trayIcon_->hide();
    trayIcon_.reset();
  }
  menu_.reset();
}

void StatusBarController::rebuildMenu() {
  if (!menu_) return;
  std::optional<FilesExtensionState> state;
  if (extensionState_) {
    try {
      state = extensionState_();
    } catch (const std::exception& error) {
      // Called from the menu's signal: leave the entry out rather than let
      // the exception reach Qt.
      Log::app().error("Could not read the file manager extension state", error);
    }
  }
  menu_->clear();
  for (const StatusMenuEntry& entry : statusMenuEntries(state)) {
    if (entry.separator) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(actionText(entry.titleKey));
    action->setObjectName(qText(entry.titleKey));
    if (!entry.shortcut.empty()) action->setShortcut(QKeySequence(qText(entry.shortcut)));
    if (!entry.symbol.empty()) action->setIcon(symbolIcon(entry.symbol));
    action->setEnabled(entry.enabled);
    const StatusBarCommand command = *entry.command;
    connect(action, &QAction::triggered, this, [this, command] {
      try {
        if (perform_) perform_(command);
      } catch (const std::exception& error) {
        Log::app().error("Tray menu command failed", error);
      }
    });
  }
}

}  // namespace palvex
