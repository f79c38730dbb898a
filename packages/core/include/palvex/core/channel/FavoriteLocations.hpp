#pragma once

// The folders the user keeps at hand, offered as targets of the actions that
// take a location; stored in "favorite-locations.json" of the container's
// "config" folder. A favourite's bookmark is an opaque token naming the
// folder by device, inode and path; its fallback path serves when the token
// no longer resolves.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/channel/DocumentNames.hpp"
#include "palvex/core/menu/LocationChoice.hpp"
#include "palvex/support/Base64.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

struct FavoriteLocation {
  UUID id;
  std::string displayName;
  std::optional<Bytes> bookmarkData;  // a FolderBookmark's data; absent for the defaults
  std::string fallbackPath;           // absolute path of the folder

  LocationChoice choice() const { return {id, displayName}; }

  bool operator==(const FavoriteLocation&) const = default;
};

// JSON: "id" (upper-case UUID text), "displayName", "fallbackPath" required;
// "bookmarkData" (standard base64) optional and left out when absent.
// Writing a favourite whose name or path is not UTF-8 throws an
// EncodingError naming the favourite.
void to_json(Json& json, const FavoriteLocation& location);
void from_json(const Json& json, FavoriteLocation& location);

struct FavoriteLocations {
  static constexpr std::string_view fileName = DocumentNames::favoriteLocations;
  static constexpr int currentSchemaVersion = 1;

  int schemaVersion = currentSchemaVersion;
  std::vector<FavoriteLocation> locations;  // menu order

  bool operator==(const FavoriteLocations&) const = default;
};

// JSON: {"schemaVersion": 1, "locations": [...]}, both required; any bad
// favourite makes the whole document unreadable.
void to_json(Json& json, const FavoriteLocations& document);
void from_json(const Json& json, FavoriteLocations& document);

// The token kept as a favourite's bookmark data: the folder's device and
// inode and the path it was found at. It resolves while that path still
// names the same file.
struct FolderBookmark {
  dev_t device = 0;
  ino_t inode = 0;
  // When the folder was made, where the file system tells (0 and 0 where it
  // does not). Inode numbers are reused soon after a folder is deleted; the
  // birth time tells a new folder with an old number from the one bookmarked.
  std::int64_t birthSeconds = 0;
  std::uint32_t birthNanoseconds = 0;
  std::string path;  // absolute; bytes, need not be UTF-8

  // The token for what `path` names now (links followed), or none when it
  // cannot be examined or the path is not absolute.
  static std::optional<FolderBookmark> make(const std::filesystem::path& path);
  // Reads a token written by data(); none for anything else.
  static std::optional<FolderBookmark> fromData(const Bytes& data);

  // The opaque bytes stored as bookmark data.
  Bytes data() const;
  // The path when it still names the bookmarked folder, else none.
  std::optional<std::filesystem::path> resolve() const;
  // Whether `candidate` (links followed) is the bookmarked file: same device
  // and inode, and the same birth time where both sides know it.
  bool identifies(const std::filesystem::path& candidate) const;

  bool operator==(const FolderBookmark&) const = default;
};

}  // namespace palvex
