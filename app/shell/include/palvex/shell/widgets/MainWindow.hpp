#pragma once

// The program's one main window: a sidebar that lists the registered pages
// group by group, with a footer (the extension state, a button that opens the
// extension's settings while it is not installed and offers to restart Files
// while Files has not loaded it, and the version), and a detail
// area that shows the selected page. Each page is made by its factory when
// it is selected and dropped when another one is, so a page starts from its
// initial state every time. Pages asked for through NavigationRequests are
// shown when the window is shown, or at once while it is shown.
//
// Closing the window only hides it: the program keeps it and shows it again
// with its page, size and position. The geometry is also kept across runs,
// under "main" in "$XDG_CONFIG_HOME/palvex/windows.conf". Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QPointer>

#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/shell/NavigationItem.hpp"
#include "palvex/stores/AppSettings.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/stores/UndoManager.hpp"

class QAction;
class QLabel;
class QPushButton;
class QListView;
class QStackedWidget;
class QStandardItemModel;

namespace palvex {

class NavigationRequests;
class SettingsStore;

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // Makes the page for an item; the window takes ownership of the widget.
  using PageFactory = std::function<QWidget*(NavigationItem)>;

  struct Dependencies {
    SettingsStore& settings;
    NavigationRequests& navigation;
    // The pages the sidebar lists; items without one are not listed.
    std::map<NavigationItem, PageFactory> pages;
    // The file-manager extension's state. Without it the footer shows only
    // the version.
    std::function<FilesExtensionState()> extensionState = {};
    // The desktop's colour-scheme preference, for the appearance "system";
    // light when not given.
    std::function<bool()> systemPrefersDark = {};
    // Opens the desktop's settings for the extension; the footer's button
    // calls it while the extension is not installed.
    std::function<void()> openExtensionSettings = {};
    // Offers to restart Files; the footer's button calls it while the
    // extension is installed and Files has not loaded it.
    std::function<void()> restartFiles = {};
  };

  // `selection` is the page to show first (see initialSelection). The store
  // and the requests must outlive the window.
  explicit MainWindow(Dependencies dependencies, std::optional<NavigationItem> selection = std::nullopt,
                      QWidget* parent = nullptr);
  ~MainWindow() override;

  // The page shown; none when no page is registered.
  std::optional<NavigationItem> selection() const { return selection_; }
  // The widget of the page shown; null when none.
  QWidget* currentPage() const { return page_; }

  // Selects a registered page (as a click in the sidebar does); false, and
  // nothing changes, for a page that is not registered.
  bool select(NavigationItem item);

  // Reads the extension state again and updates the footer.
  void refreshExtensionState();

  // Makes the selected page anew, as when the gate that stood in front of
  // every page (the first-start page) has lifted.
  void reloadPage();

  // The window's one undo manager: the pages hand it to their stores, and
  // the window's Undo (Ctrl+Z) and Redo (Ctrl+Shift+Z) run it.
  const std::shared_ptr<UndoManager>& undoManager() const { return undoManager_; }

  // Where the window's geometry is kept.
  static QString windowStateFile();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildSidebar(QWidget* pane);
  QWidget* buildFooter();
  void applyPaletteColours();
  void showExtensionState();
  void showPage(NavigationItem item);
  void applyPendingNavigation();
  void appearanceMayHaveChanged(AppearanceMode mode);
  void restoreWindowGeometry();
  void saveWindowGeometry() const;

  NavigationRequests& navigation_;
  std::map<NavigationItem, PageFactory> pages_;
  std::function<FilesExtensionState()> extensionStateOf_;
  std::function<bool()> systemPrefersDark_;
  std::function<void()> openExtensionSettings_;
  std::function<void()> restartFiles_;
  AppearanceMode appearance_;
  std::optional<FilesExtensionState> extensionState_;

  QStandardItemModel* sidebarModel_ = nullptr;
  QListView* sidebar_ = nullptr;
  QPushButton* extensionButton_ = nullptr;
  QLabel* extensionDot_ = nullptr;
  QLabel* extensionText_ = nullptr;
  QLabel* versionText_ = nullptr;
  QStackedWidget* detail_ = nullptr;
  QPointer<QWidget> page_;
  std::optional<NavigationItem> selection_;

  std::shared_ptr<UndoManager> undoManager_ = std::make_shared<UndoManager>();
  QAction* undo_ = nullptr;
  QAction* redo_ = nullptr;
  Observation undoObservation_;
  Observation settingsObservation_;
  Observation navigationObservation_;
};

}  // namespace palvex
