#pragma once

// The extension object the file manager creates once: it builds the context
// menu for selected items and for a window's background from the composed
// menu model, and hands a clicked entry to the request dispatcher.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ConfigSnapshotCache.hpp"
#include "Nautilus.hpp"
#include "RequestDispatcher.hpp"
#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/catalogue/FileKind.hpp"
#include "palvex/core/menu/MenuModel.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class ApplicationCatalog;

class MenuExtension {
 public:
  // `itemsChanged` runs on the main thread whenever a reload may have
  // changed the menus: the file manager then asks again for the items of
  // what it shows, which it otherwise keeps for as long as the selection.
  explicit MenuExtension(std::function<void()> itemsChanged = {});
  ~MenuExtension();
  MenuExtension(const MenuExtension&) = delete;
  MenuExtension& operator=(const MenuExtension&) = delete;

  // The menu providers' two calls. Full-transfer lists of NautilusMenuItem;
  // null for no menu. Never throw.
  GList* fileItems(GList* files) noexcept;
  GList* backgroundItems(NautilusFileInfo* folder) noexcept;


 private:
  struct Volumes;

  GList* menu(FinderMenuKind kind, const std::vector<FileDescriptor>& selected,
              const std::optional<FileDescriptor>& targeted, const ConfigSnapshot& snapshot);
  NautilusMenuItem* makeItem(const MenuItemModel& model, const std::shared_ptr<const PalvexContext>& context,
                             std::set<std::string>& names) const;
  NautilusMenuItem* openApplicationItem() const;
  // Whether the file manager's item may get our menu: always on the system's
  // own disks; on a mounted volume only while external volumes are served.
  bool isServed(NautilusFileInfo* file, const FileURL& url, const ConfigSnapshot& snapshot) const;
  void updateWatchedDirectories();
  void configurationReloaded();

  ApplicationCatalog& catalog_;
  std::shared_ptr<const RequestDispatcher> dispatcher_;
  std::unique_ptr<Volumes> volumes_;
  std::function<void()> itemsChanged_;
  bool firstSnapshotSeen_ = false;
  std::unique_ptr<ConfigSnapshotCache> cache_;
};

}  // namespace palvex
