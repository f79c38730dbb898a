/*
 * Keeps the user's favourite folders as an ordered list, stores it in one document and finds a
 * folder again after it was renamed. Edits share one sequence: retry a document that could not be
 * read, change a copy of the list, hand it to setLocations, which swaps it in and tells the
 * observers, then persist it. A lookup goes from an id to its entry and on to locate, which tries
 * the bookmark before the stored path. If the bookmark leads to a new name, resolve puts that name
 * into the entry with the same swap and save.
 */
#include "palvex/stores/FavoriteLocationsStore.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "palvex/stores/ListMoves.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// The stale flag travels through locate as Whereabouts::renamed and makes resolve rewrite the
// stored entry.
struct Resolution {
  std::filesystem::path path;
  bool stale = false;  // found under another name; the bookmark needs making anew
};

// Where the bookmark leads: its own path while that is still the same folder,
// else an entry of the same parent folder that is (the folder was renamed).
std::optional<Resolution> resolveBookmark(const FolderBookmark& bookmark) {
  if (auto path = bookmark.resolve()) return Resolution{*path, false};
  const std::filesystem::path original(bookmark.path);
  if (!original.has_parent_path()) return std::nullopt;
  std::error_code error;
  // The search covers the direct children of the old parent and goes no deeper. For a bookmark
  // made at /data/work, a rename to /data/job is found, but a move to /other/work is not.
  std::filesystem::directory_iterator entries(original.parent_path(), error);
  if (error) return std::nullopt;
  for (const auto& entry : entries) {
    // An entry that cannot be examined counts as no directory and is passed over, so it does not
    // end the search.
    std::error_code ignored;
    if (entry.is_directory(ignored) && bookmark.identifies(entry.path())) return Resolution{entry.path(), true};
  }
  return std::nullopt;
}

// The document holds names and paths as JSON text, which must be UTF-8.
bool storable(const FavoriteLocation& location) {
  return isValidUTF8(location.displayName) && isValidUTF8(location.fallbackPath);
}

}  // namespace

FavoriteLocationsStore::FavoriteLocationsStore(const FileURL& container,
                                               std::shared_ptr<ConfigurationPublisher> publisher,
                                               const UserFolders& folders)
    : file_(FavoriteLocations::fileName, container, std::move(publisher)) {
  FavoriteLocations defaults;
  defaults.locations = defaultLocations(folders);
  auto loaded = file_.load(std::move(defaults));
  locations_ = std::move(loaded.value.locations);
  // A corrupt document has been set aside by now and counts as missing.
  if (!loaded.unreadable && file_.file().load().isMissing()) persist();
}

void FavoriteLocationsStore::reloadIfUnreadable() {
  if (auto stored = file_.reloadIfUnreadable()) setLocations(std::move(stored->locations));
}

std::vector<FavoriteLocation> FavoriteLocationsStore::defaultLocations(const UserFolders& folders) {
  std::vector<FavoriteLocation> out;
  // A seed has no bookmark, so locate can find it by its path alone. Folders whose path or name
  // cannot be stored as text are left out.
  auto seed = [&](const std::filesystem::path& folder, std::string displayName) {
    FavoriteLocation location{UUID::random(), std::move(displayName), std::nullopt, folder.string()};
    if (storable(location)) out.push_back(std::move(location));
  };
  if (folders.desktop) seed(*folders.desktop, L10n::string("location.desktop"));
  if (folders.downloads) seed(*folders.downloads, L10n::string("location.downloads"));
  if (folders.documents) seed(*folders.documents, L10n::string("location.documents"));
  if (!folders.home.empty()) {
    const auto projects = folders.home / "Projects";
    std::error_code error;
    // With an error code, is_directory answers false for a missing folder instead of throwing, so
    // the entry is simply not seeded.
    if (std::filesystem::is_directory(projects, error)) seed(projects, "Projects");
  }
  return out;
}

FavoriteLocation FavoriteLocationsStore::make(const FileURL& url, const std::optional<std::string>& displayName) {
  FavoriteLocation location;
  location.id = UUID::random();
  location.displayName = displayName ? *displayName : url.lastPathComponent();
  // A bookmark is optional: without one the favourite still works through fallbackPath, but a
  // rename can no longer be followed.
  if (auto bookmark = FolderBookmark::make(url.path())) location.bookmarkData = bookmark->data();
  location.fallbackPath = url.path();
  return location;
}

// After construction, locations_ changes here and nowhere else. An equal list returns early, so
// observers are told of real changes only.
void FavoriteLocationsStore::setLocations(std::vector<FavoriteLocation> locations) {
  if (locations == locations_) return;
  locations_ = std::move(locations);
  observers_.notify(locations_);
}

std::vector<LocationChoice> FavoriteLocationsStore::choices() const {
  std::vector<LocationChoice> out;
  for (const auto& location : locations_) out.push_back(location.choice());
  return out;
}

// Writes what locations_ holds at the moment, so callers run setLocations first.
void FavoriteLocationsStore::persist() {
  FavoriteLocations document;
  document.schemaVersion = FavoriteLocations::currentSchemaVersion;
  document.locations = locations_;
  file_.save(document);
}

bool FavoriteLocationsStore::add(const FileURL& url) {
  reloadIfUnreadable();
  // Duplicates are judged by the text of the path, after the retry above, so that entries just
  // read from disk count too.
  const bool known = std::any_of(locations_.begin(), locations_.end(),
                                 [&](const FavoriteLocation& location) { return location.fallbackPath == url.path(); });
  if (known) return false;
  FavoriteLocation location = make(url);
  if (!storable(location)) {
    Log::config().error("Favourite not added: its folder's path is not UTF-8");
    return false;
  }
  auto copy = locations_;
  copy.push_back(std::move(location));
  setLocations(std::move(copy));
  persist();
  return true;
}

void FavoriteLocationsStore::remove(const UUID& id) {
  reloadIfUnreadable();
  auto copy = locations_;
  // An unknown id erases nothing: the list stays equal and no observer is told, though the
  // document is still written.
  std::erase_if(copy, [&](const FavoriteLocation& location) { return location.id == id; });
  setLocations(std::move(copy));
  persist();
}

void FavoriteLocationsStore::move(const std::set<std::size_t>& offsets, std::size_t destination) {
  reloadIfUnreadable();
  auto copy = locations_;
  lists::move(copy, offsets, destination);
  setLocations(std::move(copy));
  persist();
}

void FavoriteLocationsStore::replace(std::vector<FavoriteLocation> locations) {
  reloadIfUnreadable();
  setLocations(std::move(locations));
  persist();
}

// A bookmark that cannot be decoded, resolved or turned into a URL is no failure yet; each case
// falls through to the stored path. That path needs only to exist, and it never reports a rename.
std::optional<FavoriteLocationsStore::Whereabouts> FavoriteLocationsStore::locate(const FavoriteLocation& location) {
  if (location.bookmarkData) {
    const auto bookmark = FolderBookmark::fromData(*location.bookmarkData);
    if (const auto resolution = bookmark ? resolveBookmark(*bookmark) : std::nullopt) {
      if (auto url = FileURL::fromPath(resolution->path.native(), true)) return Whereabouts{*url, resolution->stale};
    }
  }
  const auto url = FileURL::fromPath(location.fallbackPath, true);
  std::error_code error;
  if (url && std::filesystem::exists(url->path(), error)) return Whereabouts{*url, false};
  return std::nullopt;
}

std::optional<FileURL> FavoriteLocationsStore::resolve(const UUID& id) {
  const auto found = std::find_if(locations_.begin(), locations_.end(),
                                  [&](const FavoriteLocation& location) { return location.id == id; });
  if (found == locations_.end()) return std::nullopt;
  // The position is kept as a number because the rename step edits a copy of the list, where this
  // iterator would not be valid.
  const std::size_t index = static_cast<std::size_t>(found - locations_.begin());

  const auto whereabouts = locate(*found);
  if (!whereabouts) return std::nullopt;
  if (whereabouts->renamed) {
    const auto& path = whereabouts->url.path();
    const auto renewed = FolderBookmark::make(path);
    // If the new path cannot be stored or no bookmark can be made for it, the entry stays as it
    // was. The caller still gets the folder's URL, and the next call searches again.
    if (renewed && isValidUTF8(path)) {
      auto copy = locations_;
      copy[index].bookmarkData = renewed->data();
      copy[index].fallbackPath = path;
      setLocations(std::move(copy));
      persist();
    }
  }
  return whereabouts->url;
}

}  // namespace palvex
