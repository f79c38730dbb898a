#pragma once

// The tray item: a QSystemTrayIcon (a StatusNotifierItem on the desktop)
// that exists exactly while the setting showMenuBarIcon is on. Its menu is
// built afresh from statusMenuEntries() every time it is about to open, so it
// shows the extension's current state; a chosen entry hands its command to
// the `perform` callback, which the program carries out. The controller
// performs nothing itself. Its glyph takes the colour an X11 tray manager
// names for its icons (XEmbedTrayColours.hpp), and otherwise shows on a
// panel of any colour (BrandIcon::trayIcon). Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include <QObject>

#include "palvex/shell/StatusMenuModel.hpp"
#include "palvex/stores/Observers.hpp"

class QMenu;
class QSystemTrayIcon;

namespace palvex {

class SettingsStore;

class StatusBarController final : public QObject {
  Q_OBJECT

 public:
  // Whether the controller may make a tray icon at all. With `trackOnly` it
  // follows the setting (isVisible) but never makes one.
  enum class Installation { install, trackOnly };

  struct Dependencies {
    SettingsStore& settings;
    // Carries out a chosen entry's command.
    std::function<void(const StatusBarCommand&)> perform;
    // The file-manager extension's state, asked each time the menu opens
    // (it may refresh first). Without it the menu has no extension entry.
    std::function<FilesExtensionState()> extensionState = {};
  };

  // Reads showMenuBarIcon at once and follows every later change. The store
  // must outlive the controller.
  StatusBarController(Dependencies dependencies, Installation installation, QObject* parent = nullptr);
  ~StatusBarController() override;

  // Whether the setting asks for the tray icon.
  bool isVisible() const { return visible_; }
  // The icon while it exists; null otherwise.
  QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
  // The icon's menu while the icon exists; null otherwise.
  QMenu* menu() const { return menu_.get(); }

  // Fills the menu with the current entries; runs on every aboutToShow.
  void rebuildMenu();

 protected:
  // Sends the icon again when the application's palette changes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setVisible(bool visible);
  void install();
  void remove();

  std::function<void(const StatusBarCommand&)> perform_;
  std::function<FilesExtensionState()> extensionState_;
  Installation installation_;
  bool visible_ = false;
  // The menu outlives the icon that shows it.
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  Observation settingsObservation_;
};

}  // namespace palvex
