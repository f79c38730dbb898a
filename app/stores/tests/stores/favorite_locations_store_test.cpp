/*
 * Checks how FavoriteLocationsStore seeds, edits, saves and resolves favourite folders. A
 * favourite has a fallback path and may have a bookmark, which can find a folder again after it is
 * renamed. The tests work with real folders in a temporary directory, since resolving looks at the
 * disk. After a change they compare the list, the saved document and wrote(), which reports a
 * write once and then starts afresh.
 */
#include "palvex/stores/FavoriteLocationsStore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "helpers/DocumentWatch.hpp"
#include "helpers/StoreTestSupport.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using storetests::WriteCheck;
using storetests::StoreFixture;

const std::string kName = "favorite-locations.json";

std::vector<std::string> names(const std::vector<FavoriteLocation>& locations) {
  std::vector<std::string> out;
  for (const auto& location : locations) out.push_back(location.displayName);
  return out;
}

FileURL folderURL(const fs::path& path) { return FileURL::path(path.string(), true); }

struct FavoriteLocationsStoreTest : ::testing::Test {
  StoreFixture fx;
  testing::TempDir disk;  // the user's folders
  WriteCheck wrote{fx, fx.document(kName)};

  // Names the standard folders without creating them. Seeding accepts them all the same.
  UserFolders folders() const {
    return UserFolders{disk / "Desktop", disk / "Downloads", disk / "Documents", disk.path()};
  }
  // Creates the folder before returning its path, so that adding it as a favourite works on a real
  // directory.
  fs::path folder(const std::string& name) const {
    fs::create_directories(disk / name);
    return disk / name;
  }
  std::unique_ptr<FavoriteLocationsStore> makeStore(const UserFolders& seed) {
    return std::make_unique<FavoriteLocationsStore>(fx.container(), fx.publisher, seed);
  }
  // A store that starts from an empty document.
  std::unique_ptr<FavoriteLocationsStore> emptyStore() {
    // An empty list still counts as an existing document, so the store does not fill it with the
    // standard folders.
    fx.writeDocument(kName, R"({"schemaVersion": 1, "locations": []})");
    // Uses up the fixture's own write before the store is built.
    wrote.watch.changed();
    auto store = makeStore(folders());
    wrote();
    return store;
  }
};

TEST_F(FavoriteLocationsStoreTest, FirstStartSeedsTheStandardFoldersAndProjectsAndWritesThem) {
  // Desktop, Downloads and Documents are seeded although none of them exists here. Projects is
  // seeded only if it is there and is a folder, so a plain file of that name leaves the count at
  // three.
  const struct {
    const char* name;
    bool projectsFolder;
    bool projectsFile;
    std::size_t count;
  } cases[] = {
      {"with a Projects folder", true, false, 4},
      {"without one", false, false, 3},
      {"Projects is a file", false, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture local;
    testing::TempDir home;
    if (c.projectsFolder) fs::create_directories(home / "Projects");
    if (c.projectsFile) testing::writeFile(home / "Projects", "not a folder");
    const UserFolders seed{home / "Desktop", home / "Downloads", home / "Documents", home.path()};
    FavoriteLocationsStore store(local.container(), local.publisher, seed);

    std::vector<std::string> expected = {"Desktop", "Downloads", "Documents"};
    if (c.count == 4) expected.push_back("Projects");
    EXPECT_EQ(names(store.locations()), expected);
    EXPECT_EQ(store.locations()[1].fallbackPath, (home / "Downloads").string());
    // Seeded favourites have only a path. Bookmarks come with folders that are added.
    for (const auto& location : store.locations()) EXPECT_FALSE(location.bookmarkData);
    EXPECT_EQ(local.readDocument(kName).get<FavoriteLocations>().locations, store.locations());
    local.settle();
    // The seed is saved with a single broadcast.
    EXPECT_EQ(local.posts.size(), 1u);
  }
}

TEST_F(FavoriteLocationsStoreTest, SeedingSkipsFoldersThatAreNotConfiguredOrNotUTF8) {
  // Each entry drops out for its own reason: the desktop is not configured, the byte 0xff cannot
  // occur in UTF-8, and an empty home path offers no Projects folder. Only Documents is left.
  const UserFolders seed{std::nullopt, disk / "Down\xff", disk / "Documents", fs::path()};
  const auto locations = FavoriteLocationsStore::defaultLocations(seed);
  EXPECT_EQ(names(locations), std::vector<std::string>{L10n::string("location.documents")});
}

TEST_F(FavoriteLocationsStoreTest, AnExistingDocumentIsNeverRewrittenAtStart) {
  const auto kept = FavoriteLocationsStore::make(folderURL(folder("Work")));
  // The 7 differs from the 1 in the other documents here, and even so starting the store does not
  // rewrite the file.
  fx.writeDocument(kName, dumpPretty(Json(FavoriteLocations{7, {kept}})));
  wrote.watch.changed();
  auto store = makeStore(folders());
  EXPECT_EQ(store->locations(), std::vector<FavoriteLocation>{kept});
  EXPECT_FALSE(wrote());
}

TEST_F(FavoriteLocationsStoreTest, OnlyTheBookmarkMayBeMissingAndACorruptDocumentIsReplacedByTheSeed) {
  // Has each key except the bookmark, and loads as it stands.
  fx.writeDocument(kName, R"({"schemaVersion": 1, "locations": [
      {"id": "6F1C7E52-3D57-4E0B-8C2A-6A1A3F0D9B11", "displayName": "Work", "fallbackPath": "/srv/work"}]})");
  {
    auto store = makeStore(folders());
    EXPECT_EQ(names(store->locations()), std::vector<std::string>{"Work"});
  }
  // In order, these lack the schema version, the list, the id, the name and the path, and the last
  // has an id that does not parse. One bad favourite is enough to reject the whole document.
  const char* broken[] = {
      R"({"locations": []})",
      R"({"schemaVersion": 1})",
      R"({"schemaVersion": 1, "locations": [{"displayName": "Work", "fallbackPath": "/srv/work"}]})",
      R"({"schemaVersion": 1, "locations": [{"id": "6F1C7E52-3D57-4E0B-8C2A-6A1A3F0D9B11", "fallbackPath": "/w"}]})",
      R"({"schemaVersion": 1, "locations": [{"id": "6F1C7E52-3D57-4E0B-8C2A-6A1A3F0D9B11", "displayName": "W"}]})",
      R"({"schemaVersion": 1, "locations": [{"id": "not-a-uuid", "displayName": "W", "fallbackPath": "/w"}]})",
  };
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    StoreFixture local;
    local.writeDocument(kName, text);
    LogCapture log;
    FavoriteLocationsStore store(local.container(), local.publisher, folders());
    // Three and not four, because the shared directory has no Projects folder.
    EXPECT_EQ(store.locations().size(), 3u);
    EXPECT_EQ(local.corruptCopies(kName).size(), 1u);
    // The corrupt text was set aside, and the seed has already been saved in its place.
    EXPECT_EQ(local.readDocument(kName).get<FavoriteLocations>().locations, store.locations());
  }
}

TEST_F(FavoriteLocationsStoreTest, AddingKeepsOneFavouritePerPathAndEveryOtherChangeWrites) {
  auto store = emptyStore();
  const auto work = folder("Work");
  EXPECT_TRUE(store->add(folderURL(work)));
  EXPECT_TRUE(wrote());
  // The same path again is refused, and the return value says so. Nothing is saved for it.
  EXPECT_FALSE(store->add(folderURL(work)));
  EXPECT_FALSE(wrote());
  ASSERT_EQ(store->locations().size(), 1u);
  const auto& added = store->locations().front();
  EXPECT_EQ(added.displayName, "Work");
  EXPECT_EQ(added.fallbackPath, work.string());
  ASSERT_TRUE(added.bookmarkData);
  EXPECT_EQ(FolderBookmark::fromData(*added.bookmarkData)->path, work.string());

  // No favourite has this identifier, yet the removal still saves, as does replacing the list with
  // itself below.
  store->remove(*UUID::parse("6F1C7E52-3D57-4E0B-8C2A-6A1A3F0D9B11"));
  EXPECT_TRUE(wrote());
  store->replace(store->locations());
  EXPECT_TRUE(wrote());

  store->add(folderURL(folder("A")));
  store->add(folderURL(folder("B")));
  wrote();
  // The list is Work, A, B. The destination is a gap counted before the removal, so 3 puts Work
  // behind B.
  store->move({0}, 3);
  EXPECT_TRUE(wrote());
  EXPECT_EQ(names(store->locations()), (std::vector<std::string>{"A", "B", "Work"}));
  // Copied out first, because remove() edits the list that holds it. Index 1 is B.
  const auto removed = store->locations()[1].id;
  store->remove(removed);
  EXPECT_TRUE(wrote());
  EXPECT_EQ(names(fx.readDocument(kName).get<FavoriteLocations>().locations),
            (std::vector<std::string>{"A", "Work"}));
  EXPECT_EQ(store->choices().front(), store->locations().front().choice());
}

TEST_F(FavoriteLocationsStoreTest, AFolderWhosePathIsNotUTF8IsRefusedWithoutSpoilingLaterSaves) {
  auto store = emptyStore();
  LogCapture log;
  // The byte 0xe9 alone is not valid UTF-8, and JSON text has to be. Once in the list, such a path
  // would spoil each later save, so it is refused on entry.
  EXPECT_FALSE(store->add(folderURL(folder("Caf\xe9"))));
  EXPECT_FALSE(wrote());
  EXPECT_TRUE(store->locations().empty());
  EXPECT_TRUE(store->add(folderURL(folder("Work"))));
  EXPECT_TRUE(wrote());
}

// Prepares six folders, changes four of them on disk, and then resolves each favourite by its
// position in the list. The cases run in order on one store, and their indexes match the order in
// which the favourites were put in.
TEST_F(FavoriteLocationsStoreTest, ResolvingFollowsTheBookmarkThenThePath) {
  const auto kept = folder("Kept");
  const auto renamed = folder("Before");
  const auto gone = folder("Gone");
  const auto moved = folder("Moved");
  const auto plain = folder("Plain");
  const auto plainGone = folder("PlainGone");
  auto store = emptyStore();
  for (const auto& path : {kept, renamed, gone, moved}) store->add(folderURL(path));
  auto locations = store->locations();
  // These two go in through replace() because add() would give them a bookmark, and they are there
  // to test the path alone.
  for (const auto& path : {plain, plainGone})
    locations.push_back(FavoriteLocation{UUID::random(), path.filename().string(), std::nullopt, path.string()});
  store->replace(locations);
  wrote();

  // Folders are made before any is deleted, so that no new folder gets the
  // inode number of a deleted one.
  fs::create_directories(disk / "Elsewhere");
  // Goes to a different parent folder, where the bookmark does not find it. The result then comes
  // from the path, which by now names the new folder made there.
  fs::rename(moved, disk / "Elsewhere" / "Moved");
  fs::create_directories(moved);  // another folder where the moved one was
  fs::rename(renamed, disk / "After");
  fs::remove(gone);
  fs::remove(plainGone);

  const struct {
    const char* name;
    std::size_t index;
    std::optional<fs::path> expected;
    // Only the renamed folder causes a save, because its favourite takes on the new path. Falling
    // back to the path or finding nothing changes no favourite.
    bool writes;
  } cases[] = {
      {"unchanged", 0, kept, false},
      {"renamed in its folder", 1, disk / "After", true},
      {"deleted", 2, std::nullopt, false},
      {"moved away: the path names another folder now", 3, moved, false},
      {"no bookmark", 4, plain, false},
      {"no bookmark, deleted", 5, std::nullopt, false},
      {"unknown favourite", 99, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An index past the end stands for a favourite the store does not know, so a random identifier
    // is used.
    const UUID id = c.index < store->locations().size() ? store->locations()[c.index].id : UUID::random();
    const auto url = store->resolve(id);
    EXPECT_EQ(url ? std::optional(fs::path(url->path())) : std::nullopt, c.expected);
    // Asked in each case, so the write for the renamed folder is not counted against the cases
    // after it.
    EXPECT_EQ(wrote(), c.writes);
  }

  // The renamed favourite now carries the new path and a bookmark of it.
  const auto& refreshed = store->locations()[1];
  EXPECT_EQ(refreshed.fallbackPath, (disk / "After").string());
  // The bookmark is resolved by itself here, which shows that it was renewed along with the path.
  EXPECT_EQ(FolderBookmark::fromData(*refreshed.bookmarkData)->resolve(), disk / "After");
  // The refreshed favourite keeps its place in the list, in the saved document as well.
  EXPECT_EQ(fx.readDocument(kName).get<FavoriteLocations>().locations[1], refreshed);
}

}  // namespace
}  // namespace palvex
