#pragma once

// Owns the menus the file-manager extension shows: loads
// "menu-configuration.json", brings it up to date with the action catalogue,
// applies the menu editor's changes, writes each one (which tells the
// extension) and records each as one undoable step. Main thread only.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/channel/DocumentNames.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"
#include "palvex/stores/ConfigurationFile.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/stores/UndoManager.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

namespace MenuConfigurationMigrator {
// A schema version of 0 or below becomes 1; anything else is returned as it is.
MenuConfiguration migrate(MenuConfiguration configuration);
}  // namespace MenuConfigurationMigrator

class MenuConfigurationStore {
 public:
  static constexpr std::string_view fileName = DocumentNames::menuConfiguration;

  // Loads the document (the built-in menus when it is missing or corrupt),
  // raises an old schema version, reconciles with `registry` and writes the
  // result when the document was corrupt or the result differs from what was
  // stored.
  MenuConfigurationStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher,
                         ActionRegistry registry);
  ~MenuConfigurationStore();
  MenuConfigurationStore(const MenuConfigurationStore&) = delete;
  MenuConfigurationStore& operator=(const MenuConfigurationStore&) = delete;

  const MenuConfiguration& configuration() const { return configuration_; }
  // Replaces the value in memory; observers hear of it only when it differs.
  // Never writes and registers no undo.
  void setConfiguration(MenuConfiguration configuration);

  bool recoveredFromCorruptFile() const { return recoveredFromCorruptFile_; }
  const ConfigurationFile<MenuConfiguration>& file() const { return file_; }

  // Where later changes register their undo; none until the menu editor sets one.
  const std::shared_ptr<UndoManager>& undoManager() const { return undoManager_; }
  void setUndoManager(std::shared_ptr<UndoManager> undoManager);

  const std::vector<MenuGroupConfiguration>& groups(const MenuScene& scene) const {
    return configuration_.groups(scene);
  }

  // Changes. Each one that changes something makes the change, writes the
  // document and registers an undo that restores the previous configuration
  // through replace(), so undoing registers the redo. A change that changes
  // nothing writes, broadcasts and registers nothing.
  void setEnabled(bool enabled, const ActionID& action, const MenuScene& scene);
  void move(const ActionID& action, const MenuScene& scene, MenuGroup group, std::int64_t enabledIndex);
  void replace(MenuConfiguration configuration);
  // The scene's groups become the built-in ones, as they are (not reconciled).
  void resetScene(const MenuScene& scene);
  // The built-in menus reconciled with the registry.
  void resetAll();

  // Writes the configuration when the document does not exist. A document
  // that no longer decodes is set aside by this check and not rewritten.
  void publishIfNeeded();

  [[nodiscard]] Observation observe(Observers<MenuConfiguration>::Callback callback) {
    return observers_.add(std::move(callback));
  }

 private:
  // Takes the stored document as the value when the last load could not read
  // it and it can be read now (see ConfigurationFile); called before a change.
  void reloadIfUnreadable();
  template <typename Change>
  void mutate(Change&& change);

  MenuConfiguration configuration_;
  bool recoveredFromCorruptFile_ = false;
  ConfigurationFile<MenuConfiguration> file_;
  ActionRegistry registry_;
  std::shared_ptr<UndoManager> undoManager_;
  Observers<MenuConfiguration> observers_;
  // Undo steps hold this weakly, so a step outliving the store does nothing.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace palvex
