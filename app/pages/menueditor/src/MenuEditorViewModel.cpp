/*
 * Keeps the menu editor's picker, popup, confirmation and toast state, and works out sections,
 * summaries and the preview afresh from that state and the stores on each call. Edits to menus and
 * action options go straight to the stores, whose changes come back through the observers set up
 * in the constructor and end in changed(), which tells the page to read again. The scene, made
 * from area, file kind and selection, ties reads and menu edits to the same menu. Removal runs in
 * order: askRemove, confirmRemove, then undoRemoval while the toast is up.
 */
#include "palvex/pages/menueditor/MenuEditorViewModel.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <variant>

#include "palvex/core/catalogue/FeatureFlags.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/stores/ActionPreferenceStore.hpp"
#include "palvex/stores/CompanionHandoffMonitor.hpp"
#include "palvex/stores/CustomActionStore.hpp"
#include "palvex/stores/MenuConfigurationStore.hpp"
#include "palvex/stores/OpenAppStore.hpp"
#include "palvex/stores/SettingsStore.hpp"

namespace palvex {

namespace {

// An unset HOME and an empty one both give "/"; the null test comes first because getenv returns
// null for an unset variable.
FileURL homeFolder() {
  const char* home = std::getenv("HOME");
  return FileURL::path(home != nullptr && *home != '\0' ? home : "/", true);
}

bool isCustomActionsEntry(const ActionDefinition& definition) {
  const auto* quick = definition.parameterKind.quickSpec();
  return quick != nullptr && std::holds_alternative<QuickCustomActions>(*quick);
}

}  // namespace

MenuEditorViewModel::MenuEditorViewModel(MenuEditorSources& environment, std::shared_ptr<Scheduler> scheduler)
    : environment_(environment), scheduler_(std::move(scheduler)) {
  // The generic parameter lets one lambda serve all six stores; the value passed is ignored
  // because readers fetch the current state again.
  auto forward = [this](const auto&) { changed(); };
  storeObservations_.push_back(environment_.menuConfiguration().observe(forward));
  storeObservations_.push_back(environment_.actionPreferences().observe(forward));
  storeObservations_.push_back(environment_.customActions().observe(forward));
  storeObservations_.push_back(environment_.openApps().observe(forward));
  storeObservations_.push_back(environment_.companions().observe(forward));
  storeObservations_.push_back(environment_.settings().observe(forward));
}

MenuEditorViewModel::~MenuEditorViewModel() = default;

Observation MenuEditorViewModel::observe(std::function<void()> callback) {
  // The notified bool carries no information, so the wrapper drops it and callers can register a
  // plain callback.
  return observers_.add([callback = std::move(callback)](bool) { callback(); });
}

void MenuEditorViewModel::changed() { observers_.notify(true); }

// An unchanged value notifies nobody, so a listener that writes back the state it was just told
// about does not start another round.
void MenuEditorViewModel::setOpenParameterRow(std::optional<ActionID> row) {
  if (row == openParameterRow_) return;
  openParameterRow_ = std::move(row);
  changed();
}

void MenuEditorViewModel::setPreviewOpen(bool open) {
  if (open == isPreviewOpen_) return;
  isPreviewOpen_ = open;
  changed();
}

// File kind and selection count only in the file area; they are kept while another area is shown,
// so coming back restores them.
MenuScene MenuEditorViewModel::scene() const {
  switch (area_) {
    case EditorArea::background:
      return MenuScene::background();
    case EditorArea::folder:
      return MenuScene::folder();
    case EditorArea::file:
      break;
  }
  return MenuScene::file(fileKind_, selection_);
}

// Tests the multiple-selection menu whatever the current selection is. A disabled or hidden
// placement counts too, since only an empty set of placements hides the switch.
bool MenuEditorViewModel::isSelectionSwitchVisible() const {
  if (area_ != EditorArea::file) return false;
  const auto& groups =
      environment_.menuConfiguration().configuration().groups(MenuScene::file(fileKind_, SelectionMode::multiple));
  return std::any_of(groups.begin(), groups.end(),
                     [](const MenuGroupConfiguration& group) { return !group.placements.empty(); });
}

bool MenuEditorViewModel::showsBundletTakeover() const {
  return area_ == EditorArea::file && fileKind_ == FileKind::archive && environment_.companions().isArchiveHandedOff();
}

// Walks the stored placements in order: enabled ones become rows, disabled ones go to the
// section's add list. The result is a snapshot, so callers ask again after a change.
std::vector<GroupRowModel> MenuEditorViewModel::groups() const {
  const MenuScene current = scene();
  const ActionRegistry registry = environment_.registry();
  const ActionPreferences& preferences = environment_.actionPreferences().preferences();
  const std::set<ActionID> unavailable = environment_.unavailableActions();
  const std::set<ActionID> companionHidden = environment_.companions().hiddenActions();
  const std::set<ActionID> flagHidden = FeatureFlags::hiddenActions();
  const OpenApps& openApps = environment_.openApps().apps();

  // The script-actions entry is worth showing only if at least one script action supports this
  // scene, so this is settled before any placement is filtered.
  bool hasCustomActions = false;
  for (const auto& definition : registry.all()) {
    if (definition.id.isCustom() && definition.supports(current)) {
      hasCustomActions = true;
      break;
    }
  }
  auto isShown = [&](const ActionDefinition& definition) {
    return definition.supports(current) && !flagHidden.contains(definition.id) &&
           !companionHidden.contains(definition.id) && (hasCustomActions || !isCustomActionsEntry(definition));
  };

  // A hand-edited document may place an action twice: the page shows its
  // first placement only, the one every store operation acts on.
  std::set<ActionID> seen;
  std::vector<GroupRowModel> sections;
  for (const auto& configuration : environment_.menuConfiguration().configuration().groups(current)) {
    GroupRowModel section;
    section.group = configuration.group;
    for (const auto& placement : configuration.placements) {
      // The id is recorded before the visibility checks and across all sections, so an action
      // enabled in one group and disabled in a later one gives a single row and no add entry.
      if (!seen.insert(placement.actionID).second) continue;
      const ActionDefinition* definition = registry.find(placement.actionID);
      if (definition == nullptr || !isShown(*definition)) continue;
      // An action that cannot run still gets its row, only flagged, so the user can see and remove
      // it.
      if (placement.isEnabled) {
        ActionRowModel row;
        row.definition = *definition;
        row.group = configuration.group;
        row.summary = summary(*definition, preferences, openApps);
        row.hasParameters = hasParameters(*definition);
        row.isUnavailable = unavailable.contains(definition->id);
        section.rows.push_back(std::move(row));
      } else {
        section.addable.push_back(*definition);
      }
    }
    // A group with nothing but disabled actions stays, because its add list is the way to bring
    // them back.
    if (section.rows.empty() && section.addable.empty()) continue;
    section.title = L10n::groupTitle(configuration.group, current);
    sections.push_back(std::move(section));
  }
  return sections;
}

// Popups close even when the same area is picked again. A new area can notify twice: once for the
// area, once for the popups.
void MenuEditorViewModel::select(EditorArea area) {
  if (area != area_) {
    area_ = area;
    changed();
  }
  closeTransients();
}

void MenuEditorViewModel::select(FileKind kind) {
  if (kind != fileKind_) {
    fileKind_ = kind;
    changed();
  }
  closeTransients();
  // Without the switch the user could not leave multiple selection, so it falls back to single.
  // This must follow the assignment of the new kind, which the visibility test reads.
  if (!isSelectionSwitchVisible() && selection_ == SelectionMode::multiple) {
    selection_ = SelectionMode::single;
    changed();
  }
}

void MenuEditorViewModel::select(SelectionMode selection) {
  if (selection != selection_) {
    selection_ = selection;
    changed();
  }
  closeTransients();
}

void MenuEditorViewModel::closeTransients() {
  // Noted before the resets, so that closing nothing stays silent. The removal toast is not among
  // these and survives a change of menu.
  const bool changes = openParameterRow_ || isPreviewOpen_ || confirmation_;
  openParameterRow_.reset();
  isPreviewOpen_ = false;
  confirmation_.reset();
  if (changes) changed();
}

// A second call for the same row closes its popover. Opening one also drops the preview and the
// remove question, so they do not overlap.
void MenuEditorViewModel::toggleParameterPopover(const ActionID& id) {
  if (openParameterRow_ == id) {
    openParameterRow_.reset();
  } else {
    openParameterRow_ = id;
  }
  isPreviewOpen_ = false;
  confirmation_.reset();
  changed();
}

// The store is changed first, so that the row can already be found in groups() when the highlight
// is announced.
void MenuEditorViewModel::add(const ActionDefinition& definition) {
  environment_.menuConfiguration().setEnabled(true, definition.id, scene());
  highlight(definition.id);
}

void MenuEditorViewModel::askRemove(const ActionDefinition& definition) {
  // The scene is kept with the question, so confirmRemove acts on the menu the user was asked
  // about.
  confirmation_ = RemoveConfirmation{scene(), definition};
  openParameterRow_.reset();
  isPreviewOpen_ = false;
  changed();
}

void MenuEditorViewModel::cancelRemove() {
  if (!confirmation_) return;
  confirmation_.reset();
  changed();
}

void MenuEditorViewModel::confirmRemove() {
  if (!confirmation_) return;
  // Copied because confirmation_ is cleared below, and observers notified by the store change
  // could clear it sooner.
  const RemoveConfirmation pending = *confirmation_;
  // Must be taken before the action is disabled; a later copy would leave undo nothing to bring
  // back.
  MenuConfiguration snapshot = environment_.menuConfiguration().configuration();
  environment_.menuConfiguration().setEnabled(false, pending.action.id, pending.scene);
  // Cleared without its own notification, since showToast sends one that covers both changes.
  confirmation_.reset();
  showToast(RemovalToast{pending.action, pending.scene, std::move(snapshot)});
}

void MenuEditorViewModel::undoRemoval() {
  // With no toast there is no snapshot to return to. The snapshot is copied out below because
  // dismissing the toast destroys it, and it holds the whole configuration, not just the removed
  // action.
  if (!toast_) return;
  // The toast goes first: replacing notifies observers, who then see no toast.
  MenuConfiguration snapshot = toast_->snapshot;
  dismissToast();
  environment_.menuConfiguration().replace(std::move(snapshot));
}

void MenuEditorViewModel::dismissToast() {
  toastTimer_.cancel();
  if (!toast_) return;
  toast_.reset();
  changed();
}

// Popups close after the reset, as an open popover or pending question may no longer match the
// menu.
void MenuEditorViewModel::resetCurrentScene() {
  environment_.menuConfiguration().resetScene(scene());
  closeTransients();
}

void MenuEditorViewModel::resetAllScenes() {
  environment_.menuConfiguration().resetAll();
  closeTransients();
}

void MenuEditorViewModel::move(const ActionID& action, MenuGroup group, std::int64_t enabledIndex) {
  environment_.menuConfiguration().move(action, scene(), group, enabledIndex);
}

// dropPosition is a gap between rows, from 0 (before the first) to the row count (after the last).
// False means bad input or a group that is not shown, and nothing was changed.
bool MenuEditorViewModel::dropRow(MenuGroup group, int draggedRow, int dropPosition) {
  const auto sections = groups();
  const auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const GroupRowModel& candidate) { return candidate.group == group; });
  if (section == sections.end()) return false;
  const auto& rows = section->rows;
  const int count = static_cast<int>(rows.size());
  if (draggedRow < 0 || draggedRow >= count || dropPosition < 0 || dropPosition > count) return false;
  const ActionID dragged = rows[static_cast<std::size_t>(draggedRow)].id();

  // The rows left once the dragged one is out, and the place among them.
  std::vector<ActionID> others;
  for (const auto& row : rows) {
    if (row.id() != dragged) others.push_back(row.id());
  }
  // Taking the row out shifts later gaps down by one. With rows A B C D, dragging B (1) to gap 3
  // gives target 2, which is D among A C D, so B lands before D. Dragging D (3) to gap 1 keeps
  // target 1 and lands before B.
  const int target = dropPosition - (draggedRow < dropPosition ? 1 : 0);

  // The stored enabled placements, as the store counts them after taking the
  // dragged placement out. Hidden enabled placements (unknown, unsupported or
  // hidden actions) count there but not among the rows, so the row index is
  // turned into the index of the shown row it lands next to.
  std::vector<ActionID> stored;
  for (const auto& configuration : environment_.menuConfiguration().configuration().groups(scene())) {
    if (configuration.group != group) continue;
    bool removed = false;
    for (const auto& placement : configuration.placements) {
      if (!removed && placement.actionID == dragged) {
        removed = true;
        continue;
      }
      if (placement.isEnabled) stored.push_back(placement.actionID);
    }
    break;
  }
  auto storedIndex = [&](const ActionID& id) {
    return static_cast<std::int64_t>(std::find(stored.begin(), stored.end(), id) - stored.begin());
  };

  // Say the stored order is A H C with H hidden, and the shown others are A C. Target 1 means
  // before C, so the index is 2, whereas the bare row number would land before H. Target 2 means
  // after C and gives 3. With no other row shown, index 0 puts the action ahead of hidden ones.
  std::int64_t enabledIndex = 0;
  if (others.empty()) {
    enabledIndex = 0;
  } else if (target < static_cast<int>(others.size())) {
    enabledIndex = storedIndex(others[static_cast<std::size_t>(std::max(target, 0))]);
  } else {
    enabledIndex = storedIndex(others.back()) + 1;
  }
  move(dragged, group, enabledIndex);
  return true;
}

// The set suits membership tests but loses the preferences' option order, which summary() keeps by
// reading the list itself.
std::set<std::string> MenuEditorViewModel::enabledOptionIDs(const ActionDefinition& definition) const {
  std::set<std::string> ids;
  for (const auto& option : environment_.actionPreferences().preferences().enabledOptions(definition))
    ids.insert(option.id);
  return ids;
}

QuickBehavior MenuEditorViewModel::behavior(const ActionDefinition& definition) const {
  return environment_.actionPreferences().preferences().behavior(definition.id);
}

bool MenuEditorViewModel::isCustomActionsInline(const ActionDefinition& definition) const {
  return environment_.actionPreferences().preferences().isCustomActionsInline(definition.id);
}

// This and the two setters below do not call changed(); the page hears of the edit through the
// preference store's observer.
void MenuEditorViewModel::setOption(const std::string& optionID, bool enabled, const ActionDefinition& definition) {
  environment_.actionPreferences().setOption(optionID, enabled, definition);
}

void MenuEditorViewModel::setBehavior(const QuickBehavior& behavior, const ActionDefinition& definition) {
  environment_.actionPreferences().setBehavior(behavior, definition);
}

void MenuEditorViewModel::setCustomActionsInline(bool isInline, const ActionDefinition& definition) {
  environment_.actionPreferences().setCustomActionsInline(isInline, definition);
}

MenuModel MenuEditorViewModel::previewModel() const { return environment_.composeMenu(previewContext()); }

PalvexContext MenuEditorViewModel::previewContext() const {
  const FileURL home = homeFolder();
  switch (area_) {
    case EditorArea::background:
      return PalvexContext::finderBackground(home);
    case EditorArea::folder:
      return PalvexContext::folder(home);
    case EditorArea::file:
      break;
  }
  // Only a path is built here, such as "sample.jpg" for images. Multiple selection also passes
  // this one path, with the mode given separately.
  const FileURL sample = home.appending("sample." + sampleExtension(fileKind_));
  return PalvexContext::files({sample}, fileKind_, selection_);
}

std::string MenuEditorViewModel::summary(const ActionDefinition& definition, const ActionPreferences& preferences,
                                         const OpenApps& openApps) {
  const auto* quick = definition.parameterKind.quickSpec();
  if (quick == nullptr) return {};
  if (std::holds_alternative<QuickMultiChoice>(*quick)) {
    const auto options = preferences.enabledOptions(definition);
    std::string text;
    // At most three titles are listed, and the ellipsis starts at the fourth option: three give "A
    // · B · C", five give "A · B · C …".
    for (std::size_t index = 0; index < options.size() && index < 3; ++index) {
      if (index > 0) text += " \u00B7 ";
      text += L10n::string(options[index].titleKey);
    }
    if (options.size() >= 4) text += " \u2026";
    return text;
  }
  if (const auto* apps = std::get_if<QuickOpenApps>(quick)) {
    long long count = 0;
    for (const auto& app : openApps.appsFor(apps->query)) {
      // An application left enabled after it was uninstalled is not counted.
      if (app.isEnabled && app.isInstalled) ++count;
    }
    return L10n::format("menuEditor.openApps.summary %lld", count);
  }
  if (std::holds_alternative<QuickCustomActions>(*quick)) {
    return L10n::string(preferences.isCustomActionsInline(definition.id) ? "menuEditor.customActions.display.inline"
                                                                         : "menuEditor.customActions.display.submenu");
  }
  return {};
}

// Wider than summary(): the three sheet and panel kinds below have parameters although their
// summary is empty.
bool MenuEditorViewModel::hasParameters(const ActionDefinition& definition) {
  if (const auto* quick = definition.parameterKind.quickSpec()) {
    return std::holds_alternative<QuickMultiChoice>(*quick) || std::holds_alternative<QuickOpenApps>(*quick) ||
           std::holds_alternative<QuickCustomActions>(*quick);
  }
  if (const auto kind = definition.parameterKind.complexKind()) {
    return *kind == ComplexUIKind::customActionSheet || *kind == ComplexUIKind::compressImageSheet ||
           *kind == ComplexUIKind::extractToPanel;
  }
  return false;
}

std::string MenuEditorViewModel::sampleExtension(FileKind kind) {
  switch (kind) {
    case FileKind::generic:
      return "txt";
    case FileKind::image:
      return "jpg";
    case FileKind::video:
      return "mp4";
    case FileKind::audio:
      return "mp3";
    case FileKind::pdf:
      return "pdf";
    case FileKind::archive:
      return "zip";
    case FileKind::application:
      return "app";
    case FileKind::developer:
      return "swift";
  }
  // Reached only by a value outside the enumerators. Having no default label lets compilers warn
  // when a new kind lacks a case.
  return "txt";
}

void MenuEditorViewModel::highlight(const ActionID& id) {
  // Otherwise the timer of an earlier highlight would clear this one too soon, for example when
  // two actions are added in quick succession.
  highlightTimer_.cancel();
  highlightedAction_ = id;
  changed();
  highlightTimer_ = scheduler_->schedule(highlightDuration, [this] {
    highlightedAction_.reset();
    changed();
  });
}

// A new toast replaces the current one together with its snapshot, so only the latest removal can
// be undone.
void MenuEditorViewModel::showToast(RemovalToast toast) {
  toastTimer_.cancel();
  toast_ = std::move(toast);
  changed();
  // Expiry discards the snapshot with the toast, after which undoRemoval does nothing.
  toastTimer_ = scheduler_->schedule(toastDuration, [this] {
    toast_.reset();
    changed();
  });
}

}  // namespace palvex
