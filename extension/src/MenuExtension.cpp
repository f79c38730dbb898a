/*
 * Turns a selection or a folder background into file-manager menu entries and sends clicks on them
 * to the dispatcher. A request takes the current snapshot, describes the items, checks that their
 * locations are served, resolves a context, composes a model and converts it into menu items. Each
 * action entry carries its own payload, so a click depends on neither the current snapshot nor the
 * latest menu. Configuration reloads and mount signals both lead to updateWatchedDirectories,
 * which refreshes the volume roots that the location check reads.
 */
#include "MenuExtension.hpp"

#include <string_view>
#include <utility>

#include "palvex/core/catalogue/FinderScope.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/core/menu/MenuComposer.hpp"
#include "palvex/extension/ApplicationCatalog.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Log.hpp"

#ifndef PALVEX_VERSION
// Used when the build defines no version; the value goes to the dispatcher and into the start-up
// log line.
#define PALVEX_VERSION "0"
#endif

namespace palvex {

namespace {

// Keys under which data is attached to a menu item; the click handlers look it up by the same
// keys.
constexpr const char* kPayloadKey = "palvex-payload";
constexpr const char* kOpenApplicationKey = "palvex-open-application";
constexpr std::string_view kItemNamePrefix = "Palvex::";

// Text returned by GLib and the file manager's functions must be released with g_free, not delete.
// The unique_ptr skips the call for null.
struct GFree {
  void operator()(gpointer data) const { g_free(data); }
};
using OwnedText = std::unique_ptr<char, GFree>;

// What one action entry stands for. Each entry carries its own, so an entry
// of an older menu that is still open runs its own action on its own items.
struct MenuPayload {
  ActionInvocation invocation;
  std::shared_ptr<const PalvexContext> context;  // shared by the entries of one menu
  // Weak, because an open menu can outlive the extension object; a click then finds no dispatcher
  // and does nothing.
  std::weak_ptr<const RequestDispatcher> dispatcher;
};

// Called by GObject when the item is destroyed or the data under the key is replaced, which makes
// the item the payload's owner.
void deletePayload(gpointer data) { delete static_cast<MenuPayload*>(data); }

void deleteDispatcherReference(gpointer data) { delete static_cast<std::weak_ptr<const RequestDispatcher>*>(data); }

// Everything needed comes from the item itself, so the signal is connected without user data.
void entryActivated(NautilusMenuItem* item, gpointer) {
  try {
    const auto* payload = static_cast<const MenuPayload*>(g_object_get_data(G_OBJECT(item), kPayloadKey));
    if (payload == nullptr) {
      Log::finder().error("Click on an entry without its action");
      return;
    }
    // The locked pointer keeps the dispatcher alive until the call below has returned.
    const auto dispatcher = payload->dispatcher.lock();
    if (!dispatcher) return;
    Log::finder().info("Dispatch " + payload->invocation.actionID.rawValue() + " for " +
                       std::to_string(payload->context->urls().size()) + " item(s)");
    dispatcher->dispatch(payload->invocation, *payload->context);
  } catch (...) {
    // nothing may unwind through the main loop
  }
}

void openApplicationActivated(NautilusMenuItem* item, gpointer) {
  try {
    const auto* reference =
        static_cast<const std::weak_ptr<const RequestDispatcher>*>(g_object_get_data(G_OBJECT(item), kOpenApplicationKey));
    if (reference == nullptr) return;
    if (const auto dispatcher = reference->lock()) dispatcher->openMainApp();
  } catch (...) {
  }
}

// An item name that is unique within one menu: the file manager derives
// action names from it.
std::string uniqueName(const std::string& id, std::set<std::string>& names) {
  // For the id "copy" used three times in one menu, the names are "Palvex::copy", "Palvex::copy#2"
  // and "Palvex::copy#3". The insertion is both the test and the reservation: it fails while the
  // name is taken, and the loop tries the next suffix.
  std::string name = std::string(kItemNamePrefix) + id;
  for (int suffix = 2; !names.insert(name).second; ++suffix)
    name = std::string(kItemNamePrefix) + id + "#" + std::to_string(suffix);
  return name;
}

// What the file manager knows of one item, without reading the disk. The
// MIME type matters only for the items whose kinds are looked at.
std::optional<FileDescriptor> describe(NautilusFileInfo* file, bool withMIMEType) {
  // An item without a URI cannot be described, and the callers then offer no menu.
  OwnedText uri(nautilus_file_info_get_uri(file));
  if (!uri) return std::nullopt;
  const bool isDirectory = nautilus_file_info_is_directory(file);
  if (!withMIMEType) return FileDescriptor::fromFileManager(uri.get(), isDirectory);
  OwnedText mimeType(nautilus_file_info_get_mime_type(file));
  return FileDescriptor::fromFileManager(
      uri.get(), isDirectory, mimeType ? std::optional<std::string_view>(mimeType.get()) : std::nullopt);
}

// None also when the mount's root has no local path, as can happen with a remote mount.
std::optional<std::string> mountRootPath(GMount* mount) {
  GFile* root = g_mount_get_root(mount);
  if (root == nullptr) return std::nullopt;
  OwnedText path(g_file_get_path(root));
  g_object_unref(root);
  if (!path) return std::nullopt;
  return std::string(path.get());
}

}  // namespace

// The mounted volumes, followed through the volume monitor.
struct MenuExtension::Volumes {
  // Owned reference, released by the destructor.
  GVolumeMonitor* monitor = nullptr;
  std::vector<gulong> handlers;
  std::vector<std::string> rootPaths;              // local volumes other than "/"
  // Empty means not computed yet, which differs from a computed set without entries: the first
  // result is stored and logged even if it has none.
  std::optional<std::set<FileURL>> watched;        // the last computed set, once there is one

  ~Volumes() {
    if (monitor == nullptr) return;
    // The volume monitor is shared within the process and may live on after this reference is
    // dropped, so the handlers, which hold a raw pointer to the extension, have to be disconnected
    // explicitly.
    for (gulong handler : handlers) g_signal_handler_disconnect(monitor, handler);
    g_object_unref(monitor);
  }
};

MenuExtension::MenuExtension(std::function<void()> itemsChanged)
    : catalog_(ApplicationCatalog::shared()), volumes_(std::make_unique<Volumes>()), itemsChanged_(std::move(itemsChanged)) {
  const FileURL container = AppGroup::containerURL();
  dispatcher_ = std::make_shared<const RequestDispatcher>(container, PALVEX_VERSION);
  // The callback uses cache_ and the volume monitor, neither of which is set at this point. That
  // works because the cache posts its first call to the main loop instead of making it from its
  // constructor.
  cache_ = std::make_unique<ConfigSnapshotCache>(container, [this] { configurationReloaded(); });

  volumes_->monitor = g_volume_monitor_get();
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  // Exceptions end here, since they must not pass through GLib's C code.
  auto changed = +[](GVolumeMonitor*, GMount*, gpointer data) {
    try {
      static_cast<MenuExtension*>(data)->updateWatchedDirectories();
    } catch (...) {
    }
  };
  for (const char* signal : {"mount-added", "mount-removed", "mount-changed"})
    volumes_->handlers.push_back(g_signal_connect(volumes_->monitor, signal, G_CALLBACK(changed), this));
  // Needs both the cache and the monitor. Calling it directly fills the volume roots before the
  // first menu asks for them.
  updateWatchedDirectories();

  Log::finder().info(std::string("File-manager extension started (build ") + PALVEX_VERSION + ")");
}

MenuExtension::~MenuExtension() {
  cache_.reset();  // no reload reaches this object any more
  volumes_.reset();
}

// Runs on the main thread after the swap, so cache_->current() already returns the new snapshot
// here.
void MenuExtension::configurationReloaded() {
  // Every reload may change whether external volumes are served.
  updateWatchedDirectories();
  // The first snapshot is the one every menu so far was built from.
  if (!firstSnapshotSeen_) {
    firstSnapshotSeen_ = true;
    return;
  }
  if (itemsChanged_) itemsChanged_();
}

// Replaces rootPaths on every call, before the comparison that may return early: isServed needs
// the current roots even when the watched set is unchanged.
void MenuExtension::updateWatchedDirectories() {
  std::vector<std::string> uris;
  std::vector<std::string> rootPaths;
  GList* mounts = g_volume_monitor_get_mounts(volumes_->monitor);
  for (GList* node = mounts; node != nullptr; node = node->next) {
    GMount* mount = G_MOUNT(node->data);
    GFile* root = g_mount_get_root(mount);
    if (root != nullptr) {
      OwnedText uri(g_file_get_uri(root));
      // Each mount with a root URI counts here, while rootPaths below takes only those with a
      // local path.
      if (uri) uris.emplace_back(uri.get());
      OwnedText path(g_file_get_path(root));
      // With "/" in the list, isServed would turn down the root folder itself whenever external
      // volumes are switched off.
      if (path && std::string_view(path.get()) != "/") rootPaths.emplace_back(path.get());
      g_object_unref(root);
    }
  }
  // Releases the list together with the reference it holds on each mount.
  g_list_free_full(mounts, g_object_unref);
  volumes_->rootPaths = std::move(rootPaths);

  const auto snapshot = cache_->current();
  auto directories = FinderScope::directories(uris, snapshot->watchesExternalVolumes);
  if (volumes_->watched && *volumes_->watched == directories) return;
  // Taken before the move, which leaves `directories` unspecified.
  const auto count = directories.size();
  volumes_->watched = std::move(directories);
  Log::finder().info("Watching " + std::to_string(count) + " location(s)");
}

// With external volumes switched off, an item is refused if its own mount is not the root file
// system or if its path lies on one of the known volumes.
bool MenuExtension::isServed(NautilusFileInfo* file, const FileURL& url, const ConfigSnapshot& snapshot) const {
  if (snapshot.watchesExternalVolumes) return true;
  // The file manager names the mount of an item that is a volume's root.
  if (GMount* mount = nautilus_file_info_get_mount(file)) {
    const auto root = mountRootPath(mount);
    g_object_unref(mount);
    // A mount without a local path counts as external. One at "/" goes on to the path check.
    if (!root || *root != "/") return false;
  }
  const std::string& path = url.path();
  for (const auto& root : volumes_->rootPaths) {
    // The character after the prefix must be a slash. With the root "/media/usb", the paths
    // "/media/usb" and "/media/usb/a" are refused, but "/media/usb2" is not, because its character
    // at index 10 is "2". The size test comes first and keeps that index in range.
    if (path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/'))
      return false;
  }
  return true;
}

// One item that cannot be described or is not served removes the menu for the whole selection, so
// an action is not offered for only part of it. A null list means no entries.
GList* MenuExtension::fileItems(GList* files) noexcept {
  try {
    const auto snapshot = cache_->current();
    std::vector<FileDescriptor> selected;
    std::size_t index = 0;
    for (GList* node = files; node != nullptr; node = node->next, ++index) {
      if (!NAUTILUS_IS_FILE_INFO(node->data)) return nullptr;
      auto* file = NAUTILUS_FILE_INFO(node->data);
      // Only the first sampleLimit items, at indexes 0 to sampleLimit - 1, have their MIME type
      // fetched, which keeps a very large selection cheap.
      auto descriptor = describe(file, index < ContextResolver::sampleLimit);
      // Items that are not local files (trash, recent, network) get no menu.
      if (!descriptor || !isServed(file, descriptor->url, *snapshot)) return nullptr;
      selected.push_back(std::move(*descriptor));
    }
    if (selected.empty()) return nullptr;
    return menu(FinderMenuKind::items, selected, std::nullopt, *snapshot);
  } catch (const std::exception& error) {
    Log::finder().error("No menu for the selection", error);
  } catch (...) {
    Log::finder().error("No menu for the selection");
  }
  return nullptr;
}

GList* MenuExtension::backgroundItems(NautilusFileInfo* folder) noexcept {
  try {
    if (folder == nullptr || !NAUTILUS_IS_FILE_INFO(folder)) return nullptr;
    const auto snapshot = cache_->current();
    // The MIME type is not asked for, as the item is the folder behind the menu.
    auto descriptor = describe(folder, false);
    if (!descriptor || !isServed(folder, descriptor->url, *snapshot)) return nullptr;
    return menu(FinderMenuKind::container, {}, std::move(descriptor), *snapshot);
  } catch (const std::exception& error) {
    Log::finder().error("No menu for the folder", error);
  } catch (...) {
    Log::finder().error("No menu for the folder");
  }
  return nullptr;
}

// Both entry points end here: a selection passes its items and no target, a background passes an
// empty selection and the folder as target. Without a resolved context there is no menu at all,
// not even the entry that opens the application.
GList* MenuExtension::menu(FinderMenuKind kind, const std::vector<FileDescriptor>& selected,
                           const std::optional<FileDescriptor>& targeted, const ConfigSnapshot& snapshot) {
  auto resolved = ContextResolver::resolve(kind, selected, targeted);
  if (!resolved) return nullptr;
  // One context for the whole menu, kept alive by the payloads until the last entry is gone.
  const auto context = std::make_shared<const PalvexContext>(std::move(*resolved));

  // The catalogue reuses its answers for a while, so opening menus in quick succession does not
  // search the installed applications each time.
  const MenuComposeOptions options =
      makeMenuComposeOptions(snapshot.sources, snapshot.registry, catalog_.facts(snapshot.registry));

  const MenuModel model =
      MenuComposer::compose(*context, snapshot.configuration, snapshot.preferences, snapshot.registry, options);

  // The file manager shows no separators between extension entries, so the
  // model's separators are left out.
  std::set<std::string> names;
  GList* items = nullptr;
  for (const auto& section : model.sections) {
    for (const auto& item : section.items) {
      if (item.isSeparator) continue;
      // Prepending takes constant time, whereas appending would walk the list for each entry; the
      // reversal at the end restores the model's order.
      items = g_list_prepend(items, makeItem(item, context, names));
    }
  }
  // Reached when the model is empty or holds nothing but separators, so a resolved context gives
  // at least one entry.
  if (items == nullptr) items = g_list_prepend(items, openApplicationItem());
  // The list and the reference on each item pass to the file manager, which frees them.
  return g_list_reverse(items);
}

// Calls itself for submenus with the same `names`, so a child cannot share a name with an entry at
// another level of the menu. An entry with a submenu gets no click action even if the model gives
// it one, and an entry with neither does nothing when clicked.
NautilusMenuItem* MenuExtension::makeItem(const MenuItemModel& model,
                                          const std::shared_ptr<const PalvexContext>& context,
                                          std::set<std::string>& names) const {
  NautilusMenuItem* item =
      nautilus_menu_item_new(uniqueName(model.id, names).c_str(), model.title.c_str(), nullptr, nullptr);
  if (model.hasSubmenu()) {
    NautilusMenu* submenu = nautilus_menu_new();
    for (const auto& child : model.submenu) {
      if (child.isSeparator) continue;
      NautilusMenuItem* childItem = makeItem(child, context, names);
      nautilus_menu_append_item(submenu, childItem);
      // The submenu took its own reference when the child was appended, so the one from creation
      // is dropped here; the same goes for the submenu below.
      g_object_unref(childItem);
    }
    nautilus_menu_item_set_submenu(item, submenu);
    g_object_unref(submenu);
  } else if (model.invocation) {
    // The item owns this payload from here on and deletes it through deletePayload.
    g_object_set_data_full(G_OBJECT(item), kPayloadKey, new MenuPayload{*model.invocation, context, dispatcher_},
                           &deletePayload);
    g_signal_connect(item, "activate", G_CALLBACK(&entryActivated), nullptr);
  }
  return item;
}

// Skips uniqueName, because this entry is added only to an otherwise empty list and has nothing to
// clash with.
NautilusMenuItem* MenuExtension::openApplicationItem() const {
  const std::string title = L10n::string("menu.openPalvex");
  NautilusMenuItem* item =
      nautilus_menu_item_new((std::string(kItemNamePrefix) + "openPalvex").c_str(), title.c_str(), nullptr, nullptr);
  // Object data is a bare pointer, so the weak reference lives on the heap and is deleted along
  // with the item.
  g_object_set_data_full(G_OBJECT(item), kOpenApplicationKey,
                         new std::weak_ptr<const RequestDispatcher>(dispatcher_), &deleteDispatcherReference);
  g_signal_connect(item, "activate", G_CALLBACK(&openApplicationActivated), nullptr);
  return item;
}

}  // namespace palvex
