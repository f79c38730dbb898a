#pragma once

// The main window's menu editor page. Top: the area picker (background,
// folder, file), the file-kind picker (file area), the selection picker
// (while the kind has a multiple-selection menu), the preview button and the
// more menu (reset this menu, reset all). Below: the companion takeover
// notice when the companion handles archives, then a tree of the scene's
// sections with a row per action (symbol, title, a badge when it cannot
// run, its quick-options button and its remove button) and each section's
// add menu. Rows are dragged within their section; the keyboard does the
// same: Alt+Up/Down moves the focused row, Delete asks to remove it, Return
// opens its quick options, Escape closes whatever passing thing is open.
//
// Everything it shows comes from its MenuEditorViewModel and every change
// goes through it to the stores; each time it is shown it hands the
// window's undo manager to the menu-configuration store and applies the
// snapshot preselection. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "palvex/pages/menueditor/MenuEditorRows.hpp"
#include "palvex/pages/menueditor/MenuEditorSources.hpp"
#include "palvex/pages/menueditor/SnapshotOptions.hpp"
#include "palvex/pages/menueditor/widgets/OpenAppsPanel.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/stores/UndoManager.hpp"

class QComboBox;
class QFrame;
class QMessageBox;
class QToolButton;
class QTreeView;

namespace palvex {

class MenuEditorTreeModel;
class MenuEditorViewModel;
class MenuPreviewPanel;
class QuickOptionsPopover;
class SegmentedControl;
class UndoToast;

class MenuEditorPage final : public QWidget {
  Q_OBJECT

 public:
  struct Dependencies {
    MenuEditorSources& environment;
    // The timers of the toast and the highlight.
    std::shared_ptr<Scheduler> scheduler;
    // The window's undo manager, asked for each time the page is shown.
    std::function<std::shared_ptr<UndoManager>()> undoManager = {};
    // The desktop's light or dark preference, which the preview follows.
    std::function<bool()> systemPrefersDark = {};
    SnapshotOptions snapshot = {};
    // How the open-with panel asks for a desktop file; none: a file dialog.
    OpenAppsPanel::DesktopFileChooser chooseDesktopFile = {};
  };

  explicit MenuEditorPage(Dependencies dependencies, QWidget* parent = nullptr);
  ~MenuEditorPage() override;

  MenuEditorViewModel& viewModel() const { return *viewModel_; }
  MenuEditorTreeModel& treeModel() const { return *treeModel_; }
  QTreeView* tree() const { return tree_; }
  // The popups while they are open; null otherwise.
  QuickOptionsPopover* quickOptions() const;
  MenuPreviewPanel* preview() const { return previewPanel_; }
  QFrame* previewPopup() const;
  QMessageBox* removeDialog() const;
  UndoToast* toast() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildControlBar();
  QWidget* buildTakeover();
  void refresh();
  void rebuildRowWidgets();
  QWidget* rowControls(const ActionRowModel& row);
  QWidget* addMenu(const GroupRowModel& section);
  void syncRemoveDialog();
  void syncToast();
  void syncPreview();
  void syncQuickOptions();
  // Opens the quick options of `action` with the scope editor of `app`.
  void showAddedApplication(const ActionID& action, const std::string& app);
  void placeToast();
  // The row under the keyboard focus, if any.
  const ActionRowModel* focusedRow() const;

  Dependencies dependencies_;
  std::unique_ptr<MenuEditorViewModel> viewModel_;
  MenuEditorTreeModel* treeModel_ = nullptr;
  bool refreshing_ = false;
  std::optional<ActionID> keepFocusOn_;

  SegmentedControl* areas_ = nullptr;
  QComboBox* kinds_ = nullptr;
  SegmentedControl* selectionSwitch_ = nullptr;
  QToolButton* previewButton_ = nullptr;
  QWidget* takeover_ = nullptr;
  QTreeView* tree_ = nullptr;
  QPointer<QFrame> previewPopup_;
  MenuPreviewPanel* previewPanel_ = nullptr;
  QPointer<QuickOptionsPopover> quickOptions_;
  // An application added while its popover was closed by the chooser:
  // shown again once more when the popover, just opened for it, is closed
  // by the application losing the keyboard while the chooser goes.
  std::optional<std::pair<ActionID, std::string>> addedApplication_;
  QPointer<QMessageBox> removeDialog_;
  QPointer<UndoToast> toast_;
  std::vector<QToolButton*> settingsButtons_;
  Observation observation_;
};

}  // namespace palvex
