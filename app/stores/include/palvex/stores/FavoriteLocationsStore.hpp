#pragma once

// Owns the favourite folders ("favorite-locations.json"): seeds them with the
// user's standard folders on first start, keeps the ordered list for the
// settings page, writes every change (which tells the extension) and turns a
// favourite back into a folder when an action runs. Main thread only.
//
// A favourite's bookmark names the folder by device and inode. It still finds
// the folder after the folder was renamed within the same parent folder; the
// favourite then gets a new bookmark and path.

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palvex/core/channel/FavoriteLocations.hpp"
#include "palvex/platform/UserFolders.hpp"
#include "palvex/stores/ConfigurationFile.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

class FavoriteLocationsStore {
 public:
  // Loads the document (the seed list when it is missing or corrupt) and
  // writes the list when no document exists by now. An existing document is
  // never rewritten at start.
  FavoriteLocationsStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher,
                         const UserFolders& folders = UserFolders::current());
  FavoriteLocationsStore(const FavoriteLocationsStore&) = delete;
  FavoriteLocationsStore& operator=(const FavoriteLocationsStore&) = delete;

  // Desktop, Downloads and Documents (each when configured), then "Projects"
  // in the home folder when that is a folder; no bookmarks. Folders whose path
  // is not UTF-8 are left out, as the document cannot hold them.
  static std::vector<FavoriteLocation> defaultLocations(const UserFolders& folders);
  // A new favourite for the folder: the given name or the folder's own, a
  // bookmark when one can be made, and the folder's path.
  static FavoriteLocation make(const FileURL& url, const std::optional<std::string>& displayName = std::nullopt);

  const std::vector<FavoriteLocation>& locations() const { return locations_; }
  // Replaces the list in memory; observers hear of it only when it differs.
  // Never writes.
  void setLocations(std::vector<FavoriteLocation> locations);
  std::vector<LocationChoice> choices() const;

  // Appends a favourite for the folder unless its path already is one, and
  // writes. True when the list grew. A folder whose path is not UTF-8 is
  // refused (logged; nothing changes), as the document cannot hold it.
  bool add(const FileURL& url);
  // These write the list even when it did not change.
  void remove(const UUID& id);
  void move(const std::set<std::size_t>& offsets, std::size_t destination);
  void replace(std::vector<FavoriteLocation> locations);

  // The folder of the favourite: where its bookmark leads (refreshing the
  // bookmark and path, and writing, when the folder was renamed), else its
  // path when something exists there; none otherwise.
  std::optional<FileURL> resolve(const UUID& id);

  // Where a favourite's folder is now, found as resolve() finds it but
  // without changing anything: `renamed` says that the bookmark found the
  // folder under a new name, which resolve() would record. Reads the disk
  // only, so it may be called from any thread with a copy of a favourite.
  struct Whereabouts {
    FileURL url;
    bool renamed = false;
  };
  static std::optional<Whereabouts> locate(const FavoriteLocation& location);

  const ConfigurationFile<FavoriteLocations>& file() const { return file_; }

  [[nodiscard]] Observation observe(Observers<std::vector<FavoriteLocation>>::Callback callback) {
    return observers_.add(std::move(callback));
  }

 private:
  // Takes the stored document as the value when the last load could not read
  // it and it can be read now (see ConfigurationFile); called before a change.
  void reloadIfUnreadable();
  void persist();

  std::vector<FavoriteLocation> locations_;
  ConfigurationFile<FavoriteLocations> file_;
  Observers<std::vector<FavoriteLocation>> observers_;
};

}  // namespace palvex
