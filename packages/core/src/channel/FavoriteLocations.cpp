/*
 * Stores favourite folders as JSON and packs a folder's identity into a binary token that can
 * later be checked against the disk. FolderBookmark::make() reads the identity from a path, data()
 * writes the token, and fromData() parses it without touching the disk. resolve() then gives the
 * path back only if the folder there still has the recorded identity. The JSON side carries
 * bookmark bytes as base64 and does not look inside them.
 */
#include "palvex/core/channel/FavoriteLocations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>

#include "palvex/core/channel/EncodingError.hpp"

namespace palvex {

void to_json(Json& json, const FavoriteLocation& location) {
  // A folder name that is not UTF-8 cannot go into the document; say which
  // favourite it is instead of failing the whole document without a name.
  const std::string label = "favourite " + location.id.string();
  // Both checks come before json is assigned, so a throw leaves the caller's value alone.
  requireUTF8(location.displayName, "The name of " + label);
  requireUTF8(location.fallbackPath, "The folder path of " + label);
  json = Json::object();
  json["id"] = location.id;
  json["displayName"] = location.displayName;
  if (location.bookmarkData) json["bookmarkData"] = base64Encode(*location.bookmarkData);
  json["fallbackPath"] = location.fallbackPath;
}

void from_json(const Json& json, FavoriteLocation& location) {
  requireObject(json);
  FavoriteLocation decoded;
  decoded.id = requireValue<UUID>(json, "id");
  decoded.displayName = requireValue<std::string>(json, "displayName");
  // A favourite without the key simply has no bookmark, but a key with malformed base64 rejects
  // the whole favourite.
  if (auto text = optionalValue<std::string>(json, "bookmarkData")) {
    auto bytes = base64Decode(*text);
    if (!bytes) throw DecodingError("Bad base64 for key \"bookmarkData\".");
    decoded.bookmarkData = std::move(*bytes);
  }
  decoded.fallbackPath = requireValue<std::string>(json, "fallbackPath");
  location = std::move(decoded);
}

void to_json(Json& json, const FavoriteLocations& document) {
  json = Json::object();
  json["schemaVersion"] = document.schemaVersion;
  json["locations"] = document.locations;
}

void from_json(const Json& json, FavoriteLocations& document) {
  requireObject(json);
  FavoriteLocations decoded;
  decoded.schemaVersion = requireInteger<int>(json, "schemaVersion");
  decoded.locations = requireValue<std::vector<FavoriteLocation>>(json, "locations");
  document = std::move(decoded);
}

// Token layout: "PVXB", the format byte, device and inode (and, from format 2
// on, the birth time's seconds and nanoseconds) as 64-bit big-endian numbers,
// then the path's bytes.
namespace {

constexpr std::uint8_t kMagic[4] = {'P', 'V', 'X', 'B'};
// Format 1: device, inode. Format 2 adds the birth time (seconds, nanoseconds).
constexpr std::uint8_t kFormat = 2;
// Four magic bytes, one format byte and two numbers make 21 bytes; format 2 adds two more numbers
// for 37.
constexpr std::size_t kHeaderSize1 = sizeof kMagic + 1 + 8 + 8;
constexpr std::size_t kHeaderSize = kHeaderSize1 + 8 + 8;

// The top byte goes first: 258 is written as six zero bytes, then 1, then 2.
void appendNumber(Bytes& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller must have checked that eight bytes exist from offset on, as nothing is checked here.
std::uint64_t readNumber(const Bytes& data, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | data[offset + i];
  return value;
}

bool isUsablePath(std::string_view path) {
  // The system call stops at the first NUL, so a path with one inside would be looked up as a
  // shorter path than the one stored.
  return path.starts_with('/') && path.find('\0') == std::string_view::npos;
}

}  // namespace

namespace {
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t birthSeconds = 0;
  std::uint32_t birthNanoseconds = 0;
};

std::optional<Identity> identityOf(const char* path) {
  struct statx info {};
  // Without a no-follow flag, a symbolic link yields the identity of its target. A path that
  // cannot be examined, such as a missing one, yields nothing.
  if (::statx(AT_FDCWD, path, 0, STATX_INO | STATX_BTIME, &info) != 0) return std::nullopt;
  Identity identity;
  identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  identity.inode = static_cast<ino_t>(info.stx_ino);
  // Not every filesystem reports a birth time. The mask tells whether this one did; otherwise both
  // fields stay 0, which identifies() reads as unknown.
  if (info.stx_mask & STATX_BTIME) {
    identity.birthSeconds = info.stx_btime.tv_sec;
    identity.birthNanoseconds = info.stx_btime.tv_nsec;
  }
  return identity;
}
}  // namespace

std::optional<FolderBookmark> FolderBookmark::make(const std::filesystem::path& path) {
  if (!isUsablePath(path.native())) return std::nullopt;
  const auto identity = identityOf(path.c_str());
  if (!identity) return std::nullopt;
  return FolderBookmark{identity->device, identity->inode, identity->birthSeconds, identity->birthNanoseconds,
                        path.native()};
}

std::optional<FolderBookmark> FolderBookmark::fromData(const Bytes& data) {
  // The size must exceed the magic, not just equal it, because the format byte right after it is
  // read next.
  if (data.size() <= sizeof kMagic || !std::equal(std::begin(kMagic), std::end(kMagic), data.begin()))
    return std::nullopt;
  const std::uint8_t format = data[sizeof kMagic];
  const std::size_t header = format == 1 ? kHeaderSize1 : format == 2 ? kHeaderSize : 0;
  // An unknown format has header 0 and is refused. At least one path byte must follow the header,
  // so a format 1 token needs 22 bytes or more.
  if (header == 0 || data.size() <= header) return std::nullopt;
  std::string path(data.begin() + static_cast<std::ptrdiff_t>(header), data.end());
  if (!isUsablePath(path)) return std::nullopt;
  FolderBookmark bookmark;
  bookmark.device = static_cast<dev_t>(readNumber(data, sizeof kMagic + 1));
  bookmark.inode = static_cast<ino_t>(readNumber(data, sizeof kMagic + 9));
  // In a format 1 token the path already starts at byte 21, so reading birth times there would
  // turn path text into numbers.
  if (format == 2) {
    bookmark.birthSeconds = static_cast<std::int64_t>(readNumber(data, kHeaderSize1));
    bookmark.birthNanoseconds = static_cast<std::uint32_t>(readNumber(data, kHeaderSize1 + 8));
  }
  bookmark.path = std::move(path);
  return bookmark;
}

Bytes FolderBookmark::data() const {
  Bytes out(std::begin(kMagic), std::end(kMagic));
  // Tokens are written in the current format even when the bookmark was read from format 1, so the
  // birth fields go out with whatever they hold.
  out.push_back(kFormat);
  appendNumber(out, static_cast<std::uint64_t>(device));
  appendNumber(out, static_cast<std::uint64_t>(inode));
  appendNumber(out, static_cast<std::uint64_t>(birthSeconds));
  appendNumber(out, static_cast<std::uint64_t>(birthNanoseconds));
  out.insert(out.end(), path.begin(), path.end());
  return out;
}

bool FolderBookmark::identifies(const std::filesystem::path& candidate) const {
  const auto identity = identityOf(candidate.c_str());
  // Inode numbers are unique only within one filesystem, so the device has to match as well.
  if (!identity || identity->device != device || identity->inode != inode) return false;
  // A deleted folder's inode can be given to a new one, and the birth time tells the two apart. If
  // either side has 0 and 0, the time is unknown and device and inode alone decide.
  const bool bothKnow = (birthSeconds != 0 || birthNanoseconds != 0) &&
                        (identity->birthSeconds != 0 || identity->birthNanoseconds != 0);
  return !bothKnow ||
         (identity->birthSeconds == birthSeconds && identity->birthNanoseconds == birthNanoseconds);
}

std::optional<std::filesystem::path> FolderBookmark::resolve() const {
  // A folder that was moved away gives nothing, as only the stored path is tried, and so does a
  // different folder now standing at that path.
  if (!isUsablePath(path) || !identifies(path)) return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace palvex
