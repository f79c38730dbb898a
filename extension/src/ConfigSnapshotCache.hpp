#pragma once

// The extension's picture of the application's configuration: one immutable
// snapshot built from the documents in the container's "config" folder, with
// a default for every document that is missing or cannot be read. The first
// snapshot is built while the extension starts; later ones are rebuilt on a
// worker thread whenever the application announces a change or the folder
// changes, and swapped in on the main thread. The extension never writes or
// moves the application's documents.

#include <functional>
#include <memory>
#include <thread>

#include "palvex/core/catalogue/ActionPreferences.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"
#include "palvex/core/menu/MenuComposeSources.hpp"
#include "palvex/core/menu/MenuModel.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

struct ConfigSnapshot {
  MenuConfiguration configuration;  // reconciled with `registry`
  ActionPreferences preferences;
  MenuComposeSources sources;  // turned into compose options for each menu
  ActionRegistry registry;
  bool isFallback = true;  // the menus are the defaults: no usable "menu-configuration.json"
  bool watchesExternalVolumes = true;

  // The value before anything was read.
  static ConfigSnapshot fallback();
};

// The part of "settings.json" the extension reads. Every key is optional
// (missing or null: the default); a present key that is not a Boolean makes
// the document unreadable.
struct ExtensionSettings {
  bool showMenuIcons = true;
  bool collapseRarelyUsed = false;
  bool smartRenameEnabled = true;
  bool smartBatchRenameEnabled = true;
  bool watchesExternalVolumes = true;
};
void from_json(const Json& json, ExtensionSettings& settings);

class ConfigSnapshotCache {
 public:
  // Loads the first snapshot on the calling thread (the main thread), then
  // starts listening for changes. `onReloaded` runs on the main thread after
  // every swap, the first one included (it arrives after the constructor has
  // returned).
  ConfigSnapshotCache(FileURL container, std::function<void()> onReloaded);
  ~ConfigSnapshotCache();
  ConfigSnapshotCache(const ConfigSnapshotCache&) = delete;
  ConfigSnapshotCache& operator=(const ConfigSnapshotCache&) = delete;

  // The current snapshot; it never changes once handed out.
  std::shared_ptr<const ConfigSnapshot> current() const;

  // Asks the worker for a reload. A request made while one is already
  // waiting to start is covered by that one. Callable from any thread.
  void scheduleReload();

  // Builds a snapshot from the documents of `container`'s "config" folder.
  // Reads only; never throws.
  static ConfigSnapshot load(const FileURL& container);

 private:
  struct State;
  struct Observers;
  std::shared_ptr<State> state_;
  std::unique_ptr<Observers> observers_;
  std::jthread worker_;
};

}  // namespace palvex
