#pragma once

// Everything the menu editor page shows and does, apart from drawing. The
// page edits the stored menus one scene at a time: the area, file kind and
// selection chosen at the top make the scene; the view model builds that
// scene's sections and rows from the environment's stores and carries out
// every edit through them (add, remove with a confirmation and a 4 s undo
// toast, reset, move, quick options). It owns no document: the stores save,
// tell the file-manager module, and register the undo steps of menu changes
// with the undo manager the page hands them.
//
// It also keeps the page's passing state: the open quick-options popover,
// the open preview, the removal waiting for an answer, the toast and the row
// highlighted for 0.8 s after an add. Timers run on the injected scheduler.
//
// Rows, sections and the flags are computed afresh on every read, so a
// change made elsewhere (another window, an undo) shows at once; observe()
// hears of every change of the passing state and of every store read here.
//
// Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/ActionPreferences.hpp"
#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/channel/OpenApps.hpp"
#include "palvex/core/menu/MenuModel.hpp"
#include "palvex/pages/menueditor/EditorArea.hpp"
#include "palvex/pages/menueditor/MenuEditorSources.hpp"
#include "palvex/pages/menueditor/MenuEditorRows.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/Observers.hpp"

namespace palvex {

class MenuEditorViewModel {
 public:
  static constexpr std::chrono::milliseconds highlightDuration{800};
  static constexpr std::chrono::milliseconds toastDuration{4000};

  // Starts on the file area, kind image, single selection. The environment
  // and the scheduler must outlive the view model.
  MenuEditorViewModel(MenuEditorSources& environment, std::shared_ptr<Scheduler> scheduler);
  ~MenuEditorViewModel();
  MenuEditorViewModel(const MenuEditorViewModel&) = delete;
  MenuEditorViewModel& operator=(const MenuEditorViewModel&) = delete;

  MenuEditorSources& environment() const { return environment_; }

  // The passing state. The setters notify only when the value changes.
  EditorArea area() const { return area_; }
  FileKind fileKind() const { return fileKind_; }
  SelectionMode selection() const { return selection_; }
  const std::optional<ActionID>& openParameterRow() const { return openParameterRow_; }
  void setOpenParameterRow(std::optional<ActionID> row);
  bool isPreviewOpen() const { return isPreviewOpen_; }
  void setPreviewOpen(bool open);
  const std::optional<RemoveConfirmation>& confirmation() const { return confirmation_; }
  const std::optional<RemovalToast>& toast() const { return toast_; }
  const std::optional<ActionID>& highlightedAction() const { return highlightedAction_; }

  // Computed on every read.
  MenuScene scene() const;
  // Only in the file area, and only when the kind's multiple-selection scene
  // places at least one action (enabled or not).
  bool isSelectionSwitchVisible() const;
  // The file area on the archive kind while the archive companion and its
  // extension are installed.
  bool showsBundletTakeover() const;
  // The scene's sections, in stored group order; a group with nothing to
  // show yields none.
  std::vector<GroupRowModel> groups() const;

  // Choosing the scene. Each closes the popovers and drops a pending
  // removal, also when the value did not change; choosing a kind whose
  // multiple-selection scene is hidden goes back to the single selection.
  void select(EditorArea area);
  void select(FileKind kind);
  void select(SelectionMode selection);

  // Closes the quick options and the preview and drops a pending removal.
  void closeTransients();
  // Opens the quick options of `id`, or closes them when they are open;
  // closes the preview and drops a pending removal either way.
  void toggleParameterPopover(const ActionID& id);

  // Shows a disabled action again (behind the group's last shown one) and
  // highlights its row for highlightDuration.
  void add(const ActionDefinition& definition);

  // Removing asks first: askRemove records the action, confirmRemove hides
  // it and shows the toast for toastDuration, undoRemoval puts the whole
  // configuration back as it was before that removal.
  void askRemove(const ActionDefinition& definition);
  void cancelRemove();
  void confirmRemove();
  void undoRemoval();
  void dismissToast();

  void resetCurrentScene();
  void resetAllScenes();
  // Moves the action to `enabledIndex` among the group's stored enabled
  // placements.
  void move(const ActionID& action, MenuGroup group, std::int64_t enabledIndex);
  // A drag within a section: the row at `draggedRow` dropped in front of the
  // row at `dropPosition` (the row count: behind the last), both counted in
  // the section's shown rows. The drop lands next to the shown row it was
  // dropped at, also where the group holds enabled placements the page does
  // not show. False, and nothing happens, for positions outside the rows.
  bool dropRow(MenuGroup group, int draggedRow, int dropPosition);

  // Quick options of one action, through the action-preference store.
  std::set<std::string> enabledOptionIDs(const ActionDefinition& definition) const;
  QuickBehavior behavior(const ActionDefinition& definition) const;
  bool isCustomActionsInline(const ActionDefinition& definition) const;
  void setOption(const std::string& optionID, bool enabled, const ActionDefinition& definition);
  void setBehavior(const QuickBehavior& behavior, const ActionDefinition& definition);
  void setCustomActionsInline(bool isInline, const ActionDefinition& definition);

  // The menu the file-manager module would show for a sample selection of
  // the current scene.
  MenuModel previewModel() const;
  // The sample: the home folder's background or the home folder itself, or
  // one file "sample.<extension>" in it (for either selection mode).
  PalvexContext previewContext() const;

  static std::string summary(const ActionDefinition& definition, const ActionPreferences& preferences,
                             const OpenApps& openApps);
  static bool hasParameters(const ActionDefinition& definition);
  static std::string sampleExtension(FileKind kind);

  // Called after every change of the passing state and of the stores the
  // page reads (menus, preferences, script actions, open-with applications,
  // companion state, settings).
  [[nodiscard]] Observation observe(std::function<void()> callback);

 private:
  void changed();
  void highlight(const ActionID& id);
  void showToast(RemovalToast toast);

  MenuEditorSources& environment_;
  std::shared_ptr<Scheduler> scheduler_;
  EditorArea area_ = EditorArea::file;
  FileKind fileKind_ = FileKind::image;
  SelectionMode selection_ = SelectionMode::single;
  std::optional<ActionID> openParameterRow_;
  bool isPreviewOpen_ = false;
  std::optional<RemoveConfirmation> confirmation_;
  std::optional<RemovalToast> toast_;
  std::optional<ActionID> highlightedAction_;
  ScheduledCall toastTimer_;
  ScheduledCall highlightTimer_;
  Observers<bool> observers_;
  std::vector<Observation> storeObservations_;
};

}  // namespace palvex
