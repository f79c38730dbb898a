#include "palvex/support/FileSystem.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "palvex/support/ScratchFolder.hpp"
#include "palvex/support/UUID.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using palvex::testing::TempDir;
using palvex::testing::writeFile;

const auto kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{12};

int errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const fs::filesystem_error& error) {
    return error.code().value();
  }
  return 0;
}

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

void setModificationTime(const fs::path& path, std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const timespec stamp{seconds.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()};
  const timespec times[2] = {stamp, stamp};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What is at a path, as the scratch steps look at it: a link is an item of
// its own, its removal never reaches what it leads to, and only a regular
// file has a size.
TEST(FileSystemTest, ItemsAreSeenSizedAndRemovedWithoutFollowingLinks) {
  TempDir dir;
  const fs::path kept = dir.path() / "kept";
  fs::create_directories(kept / "inner");
  writeFile(kept / "inner" / "file", "kept");
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool exists;
    std::optional<std::int64_t> size;
  };
  for (const Case& c : std::vector<Case>{
           {"file", [](const fs::path& p) { writeFile(p, "12345"); }, true, 5},
           {"empty", [](const fs::path& p) { writeFile(p, ""); }, true, 0},
           {"folder",
            [](const fs::path& p) {
              fs::create_directories(p / "a" / "b");
              writeFile(p / "a" / "b" / "c", "c");
            },
            true, std::nullopt},
           {"link-to-file", [&](const fs::path& p) { fs::create_symlink(kept / "inner" / "file", p); }, true, 4},
           {"link-to-folder", [&](const fs::path& p) { fs::create_symlink(kept, p); }, true, std::nullopt},
           {"dangling", [&](const fs::path& p) { fs::create_symlink(dir.path() / "nothing", p); }, true, std::nullopt},
           {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true, std::nullopt},
           {"missing", [](const fs::path&) {}, false, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    c.make(path);
    EXPECT_EQ(pathExists(path), c.exists);
    EXPECT_EQ(fileSize(path), c.size);
    removeQuietly(path);
    EXPECT_FALSE(pathExists(path));
  }
  EXPECT_EQ(fileSize(kept / "inner" / "file"), 4);
  EXPECT_FALSE(pathExists(dir.path() / "missing" / "below"));
}

// A scratch folder is private, named for its purpose, made only under an
// absolute $TMPDIR (else /tmp), and goes with all it holds.
TEST(FileSystemTest, ScratchFoldersArePrivateAndGoWithTheirContents) {
  TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  struct Case {
    std::optional<std::string> tmpdir;
    fs::path parent;
  };
  for (const Case& c : std::vector<Case>{{base.string(), base}, {"relative", "/tmp"}, {std::nullopt, "/tmp"}}) {
    SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
    const palvex::testing::ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    fs::path made;
    {
      const ScratchFolder scratch("check");
      made = scratch.path();
      EXPECT_EQ(made.parent_path(), c.parent);
      EXPECT_TRUE(made.filename().string().starts_with("palvex-check-"));
      EXPECT_EQ(fs::path(scratch.url().path()) / "", made / "");
      struct stat info {};
      ASSERT_EQ(::lstat(made.c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_mode & 07777, 0700u);
      fs::create_directories(made / "inner");
      writeFile(made / "inner" / "file", "x");
    }
    EXPECT_FALSE(pathExists(made));
  }
  const palvex::testing::ScopedEnv missing("TMPDIR", (base / "missing").string());
  EXPECT_THROW(ScratchFolder("check"), std::system_error);
}

// Either durability replaces the file in one step and leaves no temporary.
TEST(FileSystemTest, AtomicWritesReplaceInOneStepWithEitherDurability) {
  for (const auto durability : {WriteDurability::synced, WriteDurability::unsynced}) {
    TempDir dir;
    const fs::path path = dir.path() / "result.json";
    writeFileAtomically(path, "first", durability);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    writeFileAtomically(path, "second", durability);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over the old one
    EXPECT_EQ(readWholeFile(path, 64), "second");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"result.json"});
  }
}

TEST(FileSystemTest, ReadingIsBoundedBySizeAndByWhatArrives) {
  TempDir dir;
  writeFile(dir / "ten", "0123456789");
  FileIdentity identity;
  EXPECT_EQ(readWholeFile(dir / "ten", 10, &identity), "0123456789");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "ten").c_str(), &info), 0);
  EXPECT_EQ(identity, (FileIdentity{info.st_dev, info.st_ino}));
  EXPECT_EQ(fileIdentity(dir / "ten"), identity);
  EXPECT_FALSE(fileIdentity(dir / "none"));

  EXPECT_EQ(errorOf([&] { readWholeFile(dir / "ten", 9); }), EFBIG);
  // A device reports no size and never ends: the read itself stops.
  EXPECT_EQ(errorOf([&] { readWholeFile("/dev/zero", 100000); }), EFBIG);
  EXPECT_EQ(errorOf([&] { readWholeFile(dir / "none", 10); }), ENOENT);
  EXPECT_EQ(errorOf([&] { readWholeFile(dir.path(), 10); }), EISDIR);
}

TEST(FileSystemTest, TemporaryFileNamesAreExactlyTheWritersOwn) {
  const std::string uuid = UUID::random().string();
  const struct {
    std::string name;
    bool temporary;
  } cases[] = {
      {".settings.json.tmp-" + uuid, true},
      {".a.tmp-" + uuid, true},
      {".settings.json.tmp-" + UUID::random().string().substr(0, 35) + "g", false},
      {".settings.json.tmp-" + uuid + ".json", false},
      {"settings.json.tmp-" + uuid, false},
      {"..tmp-" + uuid, false},
      {".settings.json.tmp" + uuid, false},
      {".settings.json.tmp-", false},
      {"settings.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isTemporaryFileName(c.name), c.temporary) << c.name;
}

TEST(FileSystemTest, StaleTemporariesOfOurOwnAreRemoved) {
  TempDir dir;
  TempDir outside;
  auto temporary = [](const std::string& of) { return "." + of + ".tmp-" + UUID::random().string(); };
  auto file = [&](const std::string& name, std::chrono::seconds age) {
    writeFile(dir / name, "x");
    setModificationTime(dir / name, kNow - age);
    return name;
  };
  using std::chrono::seconds;
  const std::string old = file(temporary("settings.json"), seconds(61));
  const std::string ancient = file(temporary("open-apps.json"), seconds(86400 * 365));
  const std::set<std::string> kept = {
      file(temporary("settings.json"), seconds(60)),      // a minute is not stale yet
      file(temporary("settings.json"), seconds(-3600)),   // from the future
      file("settings.json", seconds(86400)),              // documents themselves
      file(".settings.json.tmp-abc", seconds(86400)),     // not the writer's naming
  };
  // A link with a temporary's name is not followed, and neither it nor its target goes.
  const std::string link = temporary("link.json");
  writeFile(outside / "target", "keep");
  setModificationTime(outside / "target", kNow - seconds(86400));
  fs::create_symlink(outside / "target", dir / link);
  setModificationTime(dir / link, kNow - seconds(86400));
  const std::string folder = temporary("folder.json");
  fs::create_directory(dir / folder);
  setModificationTime(dir / folder, kNow - seconds(86400));
  std::set<std::string> expected = kept;
  expected.insert({link, folder});
  // Another user's file stays (only root can make one to try this).
  if (::geteuid() == 0) {
    const std::string foreign = file(temporary("x.json"), seconds(86400));
    ASSERT_EQ(::lchown((dir / foreign).c_str(), 12345, 12345), 0);
    expected.insert(foreign);
  }

  // Only the named document's temporaries when a target is given.
  EXPECT_EQ(removeStaleTemporaries(dir.path(), kNow, std::chrono::minutes(1), "settings.json"), 1u);
  EXPECT_FALSE(fs::exists(dir / old));
  EXPECT_TRUE(fs::exists(dir / ancient));

  EXPECT_EQ(removeStaleTemporaries(dir.path(), kNow), 1u);
  EXPECT_EQ(entries(dir.path()), expected);
  EXPECT_EQ(palvex::testing::readFile(outside / "target"), "keep");

  EXPECT_EQ(removeStaleTemporaries(dir / "missing", kNow), 0u);
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Replacing a file gives the new file the old one's mode (never a set-id bit)
// and, where this user may set it, its group; a new name simply receives the
// file; a folder is never replaced by a file.
TEST(FileSystemTest, AReplacedFileKeepsItsModeAndGroup) {
  TempDir dir;
  const struct {
    const char* what;
    mode_t original;
    mode_t replacement;  // as the writer made it
    mode_t expected;
  } cases[] = {
      {"private", 0600, 0644, 0600},
      {"group-readable", 0640, 0600, 0640},
      {"wider than the writer's", 0666, 0644, 0666},
      {"executable with set-id bits", 06755, 0644, 0755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "target", "old");
    ASSERT_EQ(::chmod((dir / "target").c_str(), c.original), 0);
    writeFile(dir / ".finished", "new");
    ASSERT_EQ(::chmod((dir / ".finished").c_str(), c.replacement), 0);
    placeFinishedItem(dir / ".finished", dir / "target");
    EXPECT_EQ(palvex::testing::readFile(dir / "target"), "new");
    EXPECT_EQ(modeOf(dir / "target"), c.expected);
    EXPECT_FALSE(fs::exists(dir / ".finished"));
  }

  if (::geteuid() == 0) {
    // A group the user may set (root may set any) comes along.
    writeFile(dir / "shared", "old");
    ASSERT_EQ(::chown((dir / "shared").c_str(), static_cast<uid_t>(-1), 4242), 0);
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0640), 0);
    writeFile(dir / ".finished", "new");
    placeFinishedItem(dir / ".finished", dir / "shared");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "shared").c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, 4242u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  }

  writeFile(dir / ".fresh", "first");
  ASSERT_EQ(::chmod((dir / ".fresh").c_str(), 0640), 0);
  placeFinishedItem(dir / ".fresh", dir / "fresh");
  EXPECT_EQ(palvex::testing::readFile(dir / "fresh"), "first");
  EXPECT_EQ(modeOf(dir / "fresh"), 0640u);

  fs::create_directory(dir / "folder");
  writeFile(dir / "folder" / "inside", "kept");
  writeFile(dir / ".finished", "new");
  EXPECT_NE(errorOf([&] { placeFinishedItem(dir / ".finished", dir / "folder"); }), 0);
  EXPECT_EQ(palvex::testing::readFile(dir / ".finished"), "new");
  EXPECT_EQ(palvex::testing::readFile(dir / "folder" / "inside"), "kept");
}

// The value of a "user." extended attribute, none when the file has none.
std::optional<std::string> noteOf(const fs::path& path, const char* name) {
  std::string bytes(256, '\0');
  const ssize_t size = ::lgetxattr(path.c_str(), name, bytes.data(), bytes.size());
  if (size < 0) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(size));
  return bytes;
}

// A replaced file keeps whose it is and what is noted on it: its owner (root
// may give a file to anyone, and the tests run as root), its group, its mode
// (set after the owner, which would clear set-id bits) and its "user."
// extended attributes, where the file system keeps them.
TEST(FileSystemTest, AReplacedFileKeepsItsOwnerAndItsNotes) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  writeFile(dir / "probe", "");
  const bool notes = ::lsetxattr((dir / "probe").c_str(), "user.probe", "1", 1, 0) == 0;
  const struct {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::vector<std::pair<const char*, std::string>> notes;
  } cases[] = {
      {"another user's private photo", 4321, 4321, 0600, {{"user.xdg.origin.url", "https://example.org/p.jpg"}}},
      {"another user's, shared with a group", 4321, 4242, 0640, {{"user.a", "1"}, {"user.b", std::string("\0x", 2)}}},
      {"root's own", 0, 0, 0644, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "photo.jpg", "old");
    ASSERT_EQ(::chown((dir / "photo.jpg").c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod((dir / "photo.jpg").c_str(), c.mode), 0);
    if (notes) {
      for (const auto& [name, value] : c.notes)
        ASSERT_EQ(::lsetxattr((dir / "photo.jpg").c_str(), name, value.data(), value.size(), 0), 0);
    }
    writeFile(dir / ".finished", "new");  // written by root
    placeFinishedItem(dir / ".finished", dir / "photo.jpg");
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "photo.jpg").c_str(), &info), 0);
    EXPECT_EQ(palvex::testing::readFile(dir / "photo.jpg"), "new");
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, c.group);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    if (notes) {
      for (const auto& [name, value] : c.notes) EXPECT_EQ(noteOf(dir / "photo.jpg", name), value) << name;
    }
    fs::remove(dir / "photo.jpg");
  }
  if (!notes) GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";
}

// An access ACL in the kernel's extended-attribute form: a version word, then
// (tag, permissions, id) entries in tag order.
std::string accessACL(const std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>>& entries) {
  std::string bytes(4, '\0');
  bytes[0] = 2;
  for (const auto& [tag, permissions, id] : entries) {
    char entry[8];
    std::memcpy(entry, &tag, 2);
    std::memcpy(entry + 2, &permissions, 2);
    std::memcpy(entry + 4, &id, 4);
    bytes.append(entry, sizeof entry);
  }
  return bytes;
}

std::optional<std::string> aclOf(const fs::path& path) {
  std::string bytes(256, '\0');
  const ssize_t size = ::lgetxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
  if (size < 0) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(size));
  return bytes;
}

// The access ACL goes with the file it belongs to: an original's ACL is
// carried over, and an ACL the new file took from its folder does not
// survive when the original had none.
TEST(FileSystemTest, AReplacedFileKeepsItsAccessACL) {
  TempDir dir;
  constexpr std::uint32_t none = 0xFFFFFFFF;
  // Owner rw, user 4321 r, owning group r, mask r, others nothing: mode 0640.
  const std::string granting = accessACL({{0x01, 6, none}, {0x02, 4, 4321}, {0x04, 4, none}, {0x10, 4, none},
                                          {0x20, 0, none}});
  writeFile(dir / "probe", "");
  if (::lsetxattr((dir / "probe").c_str(), "system.posix_acl_access", granting.data(), granting.size(), 0) != 0)
    GTEST_SKIP() << "the file system of the temporary folder keeps no ACLs (" << std::strerror(errno) << ")";

  writeFile(dir / "target", "old");
  ASSERT_EQ(::lsetxattr((dir / "target").c_str(), "system.posix_acl_access", granting.data(), granting.size(), 0), 0);
  writeFile(dir / ".finished", "new");
  placeFinishedItem(dir / ".finished", dir / "target");
  EXPECT_EQ(aclOf(dir / "target"), granting);
  EXPECT_EQ(modeOf(dir / "target"), 0640u);

  writeFile(dir / "plain", "old");
  ASSERT_EQ(::chmod((dir / "plain").c_str(), 0600), 0);
  writeFile(dir / ".finished", "new");
  ASSERT_EQ(::lsetxattr((dir / ".finished").c_str(), "system.posix_acl_access", granting.data(), granting.size(), 0),
            0);
  placeFinishedItem(dir / ".finished", dir / "plain");
  EXPECT_EQ(aclOf(dir / "plain"), std::nullopt);
  EXPECT_EQ(modeOf(dir / "plain"), 0600u);
}

}  // namespace
}  // namespace palvex
