/*
 * Builds configuration snapshots and keeps the current one up to date. A broadcast or a folder
 * event calls scheduleReload, which raises a flag under the queue lock; the worker takes the flag,
 * runs load and posts the result to the main thread, where it replaces the old snapshot and the
 * owner is told. State is shared by the worker and the posted work, while Observers holds raw
 * pointers to the cache and so has to go first at teardown. The queue lock and the snapshot lock
 * are separate, so reading the current snapshot does not wait for a load.
 */
#include "ConfigSnapshotCache.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "palvex/core/catalogue/CustomAction.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/channel/CompanionSnapshot.hpp"
#include "palvex/core/channel/DocumentNames.hpp"
#include "palvex/core/channel/FavoriteLocations.hpp"
#include "palvex/core/channel/NewFileTemplates.hpp"
#include "palvex/core/channel/OpenApps.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/platform/DistributedNotifications.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/AtomicJSONFile.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

// With a fallback of true, a missing key or null gives true and false gives false, while 0 or "no"
// throws: numbers and text are not converted.
bool optionalFlag(const Json& json, const char* key, bool fallback) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return fallback;
  if (!found->is_boolean()) throw DecodingError(std::string("Expected a Boolean for \"") + key + "\".");
  return found->get<bool>();
}

// Reads one document of the "config" folder. A document this extension
// cannot read (damaged, too large, or written by a newer application) is left
// where it is: only the application's stores set documents aside.
template <typename Document>
std::optional<Document> loadDocument(const FileURL& folder, std::string_view name) {
  // Callers get an empty optional when there is no usable document, and each of them then keeps
  // its own default.
  return AtomicJSONFile<Document>(folder.appending(name), Log::config()).loadLeavingCorrupt().document;
}

}  // namespace

// The defaults come from a default-constructed value, so the initialisers in the struct are the
// one place to change them. The fields are assigned in turn: after a throw the earlier ones are
// already overwritten, and `settings` should be discarded.
void from_json(const Json& json, ExtensionSettings& settings) {
  if (!json.is_object()) throw DecodingError("Expected to decode a dictionary for the settings.");
  const ExtensionSettings defaults;
  settings.showMenuIcons = optionalFlag(json, "showMenuIcons", defaults.showMenuIcons);
  settings.collapseRarelyUsed = optionalFlag(json, "collapseRarelyUsed", defaults.collapseRarelyUsed);
  settings.smartRenameEnabled = optionalFlag(json, "smartRenameEnabled", defaults.smartRenameEnabled);
  settings.smartBatchRenameEnabled = optionalFlag(json, "smartBatchRenameEnabled", defaults.smartBatchRenameEnabled);
  settings.watchesExternalVolumes = optionalFlag(json, "watchesExternalVolumes", defaults.watchesExternalVolumes);
}

// Also what load returns when building fails part-way. Only the fields set here differ from a
// default-constructed snapshot.
ConfigSnapshot ConfigSnapshot::fallback() {
  ConfigSnapshot snapshot;
  snapshot.configuration = DefaultMenuConfiguration::make();
  snapshot.sources.showIcons = true;
  snapshot.sources.now = std::chrono::system_clock::now();
  snapshot.registry = ActionRegistry::builtIn();
  snapshot.isFallback = true;
  snapshot.watchesExternalVolumes = true;
  return snapshot;
}

// Touches no member of the cache, which lets the constructor call it on the main thread and the
// worker call it later without a lock. Each document fills its own part of the snapshot, so one
// that is absent leaves the others in effect.
ConfigSnapshot ConfigSnapshotCache::load(const FileURL& container) {
  try {
    const FileURL folder = AppGroup::url(AppGroup::Directory::config, container);
    const MenuConfiguration defaults = DefaultMenuConfiguration::make();

    ConfigSnapshot snapshot;
    // The defaults go in first and the flag is cleared only once a stored configuration of a
    // supported version has been read. A document at currentSchemaVersion is used; one at
    // currentSchemaVersion + 1 leaves both lines as they are.
    snapshot.configuration = defaults;
    snapshot.isFallback = true;
    if (auto stored = loadDocument<MenuConfiguration>(folder, DocumentNames::menuConfiguration)) {
      if (stored->schemaVersion <= MenuConfiguration::currentSchemaVersion) {
        snapshot.configuration = stored->reconciled(ActionRegistry::builtIn(), defaults);
        snapshot.isFallback = false;
      } else {
        Log::finder().warning(std::string(DocumentNames::menuConfiguration) +
                              " is newer than this extension; using defaults");
      }
    }

    snapshot.preferences =
        loadDocument<ActionPreferences>(folder, DocumentNames::actionPreferences).value_or(ActionPreferences{});
    const ExtensionSettings settings =
        loadDocument<ExtensionSettings>(folder, DocumentNames::settings).value_or(ExtensionSettings{});

    MenuComposeSources& sources = snapshot.sources;
    sources.showIcons = settings.showMenuIcons;
    sources.collapseRarelyUsed = settings.collapseRarelyUsed;
    sources.smartRenameEnabled = settings.smartRenameEnabled;
    sources.smartBatchRenameEnabled = settings.smartBatchRenameEnabled;
    if (auto companions = loadDocument<CompanionSnapshot>(folder, DocumentNames::companions)) {
      sources.companionHidden = companions->hiddenActions();
    }
    if (auto favorites = loadDocument<FavoriteLocations>(folder, DocumentNames::favoriteLocations)) {
      for (const auto& location : favorites->locations) sources.locations.push_back(location.choice());
    }
    for (const auto& item : DefaultNewFileTemplates::make().enabled()) sources.newFileTemplates.push_back(item.choice());
    if (auto stored = loadDocument<NewFileTemplates>(folder, DocumentNames::newFileTemplates)) {
      // A stored document replaces the default templates instead of adding to them. If it has no
      // enabled template, the list ends up empty and the defaults do not come back.
      sources.newFileTemplates.clear();
      for (const auto& item : stored->enabled()) sources.newFileTemplates.push_back(item.choice());
    }
    sources.openApps = loadDocument<OpenApps>(folder, DocumentNames::openApps).value_or(OpenApps{});
    if (auto tools = loadDocument<InstalledTools>(folder, DocumentNames::installedTools)) {
      sources.installedTools = tools->installed();
    }
    // Recent use is measured against the time of this load, not of the click.
    sources.now = std::chrono::system_clock::now();

    snapshot.registry = ActionRegistry::builtIn();
    if (auto custom = loadDocument<CustomActions>(folder, DocumentNames::customActions)) {
      std::vector<ActionDefinition> definitions;
      for (const auto& action : custom->actions) {
        // A disabled custom action gets no definition in the registry.
        if (action.isEnabled) definitions.push_back(action.definition());
      }
      snapshot.registry = ActionRegistry::builtIn().merging(definitions);
    }

    // Has to come after the registry is final: custom actions may have joined it since the
    // configuration was chosen, and the two must agree in the finished snapshot. The default
    // configuration passes through here as well.
    snapshot.configuration = snapshot.configuration.reconciled(snapshot.registry, defaults);

    snapshot.watchesExternalVolumes = settings.watchesExternalVolumes;
    return snapshot;
  } catch (const std::exception& error) {
    // An exception that gets this far gives up the whole partly built snapshot, not just one
    // document's part.
    Log::finder().error("Config snapshot could not be built", error);
  } catch (...) {
    Log::finder().error("Config snapshot could not be built");
  }
  return ConfigSnapshot::fallback();
}

// Everything the worker and the main thread share. Posted main-thread work
// holds it weakly, so nothing runs once the cache is gone.
struct ConfigSnapshotCache::State {
  // Set before the worker starts and only read afterwards, so it needs no lock.
  FileURL container;
  std::function<void()> onReloaded;  // main thread only

  mutable std::mutex snapshotLock;  // guards `snapshot`
  // Readers take a copy of the pointer, so a menu being built keeps its snapshot while a newer one
  // is swapped in.
  std::shared_ptr<const ConfigSnapshot> snapshot;

  std::mutex queueLock;  // guards `pending` and `stopping`
  std::condition_variable wake;
  // A flag and not a count: five requests made before the worker wakes cause one load.
  bool pending = false;
  bool stopping = false;

  // On the main thread: swaps the snapshot in and tells the owner.
  static void install(const std::weak_ptr<State>& weak, std::shared_ptr<const ConfigSnapshot> snapshot) {
    postToMainContext([weak, snapshot = std::move(snapshot)]() mutable {
      auto state = weak.lock();
      if (!state) return;
      // Read now, because the move below leaves `snapshot` null.
      const bool isFallback = snapshot->isFallback;
      {
        // The lock ends with this block, before onReloaded runs. The owner's callback calls
        // current(), which takes the same non-recursive mutex and would otherwise deadlock.
        std::lock_guard guard(state->snapshotLock);
        state->snapshot = std::move(snapshot);
      }
      Log::finder().info(std::string("Config snapshot reloaded (fallback: ") + (isFallback ? "true" : "false") + ")");
      if (state->onReloaded) state->onReloaded();
    });
  }
};

// The two sources of change: the application's broadcast and the folder watch.
struct ConfigSnapshotCache::Observers {
  std::unique_ptr<DistributedNotificationObserver> notification;
  // Owned reference; stays null when the folder could not be watched.
  GFileMonitor* monitor = nullptr;

  ~Observers() {
    if (monitor != nullptr) {
      // The handler holds a raw pointer to the cache, so it is disconnected before the monitor is
      // cancelled and released. Matching is by function alone, since the cache's address is not
      // stored here.
      g_signal_handlers_disconnect_matched(monitor, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(&folderChanged), nullptr);
      g_file_monitor_cancel(monitor);
      g_object_unref(monitor);
    }
  }

  // Attribute changes and unmount events say nothing new about the documents' contents. Everything
  // else asks for a reload, and the several events of one save merge as long as the worker has not
  // yet taken the flag.
  static void folderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    switch (event) {
      case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
      case G_FILE_MONITOR_EVENT_PRE_UNMOUNT:
      case G_FILE_MONITOR_EVENT_UNMOUNTED:
        return;
      default:
        break;
    }
    try {
      static_cast<ConfigSnapshotCache*>(data)->scheduleReload();
    } catch (...) {
      // nothing may unwind through the main loop
    }
  }
};

// The order matters: the state is filled and the first snapshot stored before the worker starts,
// and the change sources come last, when scheduleReload has everything it uses. As the first load
// is synchronous, current() has a snapshot from the start.
ConfigSnapshotCache::ConfigSnapshotCache(FileURL container, std::function<void()> onReloaded)
    : state_(std::make_shared<State>()), observers_(std::make_unique<Observers>()) {
  state_->container = std::move(container);
  state_->onReloaded = std::move(onReloaded);

  // The first load runs here, on the main thread: the documents are few and small.
  auto first = std::make_shared<const ConfigSnapshot>(load(state_->container));
  const bool isFallback = first->isFallback;
  // No lock is needed yet, as the worker does not exist.
  state_->snapshot = first;
  Log::finder().info(std::string("Config snapshot reloaded (fallback: ") + (isFallback ? "true" : "false") + ")");
  std::weak_ptr<State> weak = state_;
  // Posted instead of called, because the owner has not received its pointer to this cache until
  // the constructor returns.
  postToMainContext([weak] {
    if (auto state = weak.lock(); state && state->onReloaded) state->onReloaded();
  });

  // The worker holds the state itself and not `this`, so it depends on no other member of the
  // cache.
  worker_ = std::jthread([state = state_] {
    for (;;) {
      {
        std::unique_lock guard(state->queueLock);
        // The condition is tested before sleeping, so a request made while the worker was busy is
        // not lost, and a spurious wake-up goes back to waiting.
        state->wake.wait(guard, [&] { return state->pending || state->stopping; });
        // Checked before `pending` is used: a request still waiting at shutdown is dropped.
        if (state->stopping) return;
        // Cleared before the load, not after it. A change that arrives half-way through the load
        // sets the flag again and gets a second pass; clearing it afterwards would lose that
        // change.
        state->pending = false;
      }
      try {
        auto snapshot = std::make_shared<const ConfigSnapshot>(load(state->container));
        State::install(state, std::move(snapshot));
      } catch (...) {
        // a reload that cannot even allocate keeps the current snapshot
      }
    }
  });

  // Change sources. Failing to watch is silent: the other source, or the
  // current snapshot, still serves.
  try {
    observers_->notification = std::make_unique<DistributedNotificationObserver>(
        std::string(IPCContracts::configChangedNotification), [this] { scheduleReload(); });
  } catch (const std::exception& error) {
    Log::finder().debug(std::string("Not listening for configuration broadcasts: ") + error.what());
  }
  const FileURL folder = AppGroup::url(AppGroup::Directory::config, state_->container);
  try {
    // The folder may not exist before the application's first run, so it is made here, open to its
    // owner only, to give the monitor a directory to watch.
    createDirectories(folder.path(), 0700);
  } catch (const std::exception&) {
    // watching below fails too, or finds the folder someone else made
  }
  GFile* directory = g_file_new_for_path(folder.path().c_str());
  GError* error = nullptr;
  // With this flag, a document replaced by renaming a new file over it arrives as a rename or move
  // event, which folderChanged treats as a change.
  GFileMonitor* monitor = g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(directory);
  if (monitor != nullptr) {
    g_signal_connect(monitor, "changed", G_CALLBACK(&Observers::folderChanged), this);
    observers_->monitor = monitor;
  } else {
    g_clear_error(&error);
  }
}

ConfigSnapshotCache::~ConfigSnapshotCache() {
  // First, so that neither source can call scheduleReload on an object being destroyed.
  observers_.reset();
  {
    std::lock_guard guard(state_->queueLock);
    // Set under the lock so that the worker cannot test the condition, miss the change and then
    // sleep through the notification.
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // jthread joins here, after at most the reload in progress.
}

std::shared_ptr<const ConfigSnapshot> ConfigSnapshotCache::current() const {
  std::lock_guard guard(state_->snapshotLock);
  return state_->snapshot;
}

// Only sets the flag and wakes the worker; the load runs outside the queue lock, so callers do not
// wait for the disk. One notification is enough, as a single thread waits.
void ConfigSnapshotCache::scheduleReload() {
  {
    std::lock_guard guard(state_->queueLock);
    state_->pending = true;
  }
  state_->wake.notify_one();
}

}  // namespace palvex
