/*
 * Holds the menu configuration, fits it to the registered actions and makes each change undoable.
 * A stored document is migrated and reconciled before it becomes current, both at construction and
 * after a later successful read. The editing methods pass a small change to mutate, which applies
 * it to a copy, notifies observers, saves and registers the undo.
 */
#include "palvex/stores/MenuConfigurationStore.hpp"

#include <utility>

namespace palvex {

MenuConfiguration MenuConfigurationMigrator::migrate(MenuConfiguration configuration) {
  // A version of zero or below is raised to the current one; a positive version stays as it is.
  if (configuration.schemaVersion <= 0) configuration.schemaVersion = MenuConfiguration::currentSchemaVersion;
  return configuration;
}

MenuConfigurationStore::MenuConfigurationStore(const FileURL& container,
                                               std::shared_ptr<ConfigurationPublisher> publisher,
                                               ActionRegistry registry)
    : file_(fileName, container, std::move(publisher)), registry_(std::move(registry)) {
  const MenuConfiguration defaults = DefaultMenuConfiguration::make();
  auto loaded = file_.load(defaults);
  configuration_ = MenuConfigurationMigrator::migrate(loaded.value).reconciled(registry_, defaults);
  recoveredFromCorruptFile_ = loaded.recovered;
  // loaded.value is still the document as read, so the comparison shows whether migrating or
  // reconciling altered it. If nothing changed, nothing is written here; publishIfNeeded covers a
  // document that is missing.
  if (!loaded.unreadable && (recoveredFromCorruptFile_ || configuration_ != loaded.value)) file_.save(configuration_);
}

void MenuConfigurationStore::reloadIfUnreadable() {
  if (auto stored = file_.reloadIfUnreadable()) {
    const MenuConfiguration defaults = DefaultMenuConfiguration::make();
    setConfiguration(MenuConfigurationMigrator::migrate(std::move(*stored)).reconciled(registry_, defaults));
  }
}

MenuConfigurationStore::~MenuConfigurationStore() {
  // The registered actions hold a pointer to this store, so they are removed before it goes.
  if (undoManager_) undoManager_->removeAllActions(this);
}

void MenuConfigurationStore::setConfiguration(MenuConfiguration configuration) {
  if (configuration == configuration_) return;
  configuration_ = std::move(configuration);
  observers_.notify(configuration_);
}

void MenuConfigurationStore::setUndoManager(std::shared_ptr<UndoManager> undoManager) {
  undoManager_ = std::move(undoManager);
}

// The change works on a copy, so one that alters nothing ends without a notice, a save or an undo
// step.
template <typename Change>
void MenuConfigurationStore::mutate(Change&& change) {
  reloadIfUnreadable();
  MenuConfiguration copy = configuration_;
  change(copy);
  if (copy == configuration_) return;
  MenuConfiguration previous = configuration_;
  setConfiguration(std::move(copy));
  file_.save(configuration_);
  // Registered even when the save failed: the change stands in memory.
  if (undoManager_) {
    undoManager_->registerUndo(this, [this, alive = std::weak_ptr<int>(lifetime_), previous = std::move(previous)] {
      // The weak pointer keeps the action from touching a destroyed store. The undo runs through
      // replace and so through mutate, which registers the opposite step in turn.
      if (alive.lock()) replace(previous);
    });
  }
}

void MenuConfigurationStore::setEnabled(bool enabled, const ActionID& action, const MenuScene& scene) {
  mutate([&](MenuConfiguration& copy) { copy.setEnabled(enabled, action, scene); });
}

void MenuConfigurationStore::move(const ActionID& action, const MenuScene& scene, MenuGroup group,
                                  std::int64_t enabledIndex) {
  mutate([&](MenuConfiguration& copy) { copy.move(action, scene, group, enabledIndex); });
}

void MenuConfigurationStore::replace(MenuConfiguration configuration) {
  mutate([&](MenuConfiguration& copy) { copy = std::move(configuration); });
}

void MenuConfigurationStore::resetScene(const MenuScene& scene) {
  const MenuConfiguration defaults = DefaultMenuConfiguration::make();
  mutate([&](MenuConfiguration& copy) { copy.setGroups(defaults.groups(scene), scene); });
}

void MenuConfigurationStore::resetAll() {
  const MenuConfiguration defaults = DefaultMenuConfiguration::make();
  // The defaults are reconciled with the registry just as a loaded document is, so a reset gives
  // the same menu as a fresh start from the defaults.
  mutate([&](MenuConfiguration& copy) { copy = defaults.reconciled(registry_, defaults); });
}

void MenuConfigurationStore::publishIfNeeded() {
  reloadIfUnreadable();
  if (file_.file().load().isMissing()) file_.save(configuration_);
}

}  // namespace palvex
