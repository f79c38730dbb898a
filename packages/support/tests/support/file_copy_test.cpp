#include "palvex/support/FileCopy.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchDrive;
using testing::TempDir;
using testing::writeFile;

// Bytes that differ along the file, so that a copy that loses or repeats a
// block does not match.
std::string content(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// What is in a folder, the names only.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(FileCopyTest, ACopyHasTheSourcesBytesAndMode) {
  TempDir dir;
  const std::string bytes = content(700 * 1024 + 3);  // more than one read block, and a part of one
  writeFile(dir / "photo.jpg", bytes);
  ASSERT_EQ(::chmod((dir / "photo.jpg").c_str(), 0640), 0);

  EXPECT_FALSE(tryCopyFile(dir / "photo.jpg", dir / "copy.jpg"));
  EXPECT_EQ(readFile(dir / "copy.jpg"), bytes);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "copy.jpg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // Nothing is ever copied over what is there.
  writeFile(dir / "other.jpg", "other");
  EXPECT_EQ(tryCopyFile(dir / "photo.jpg", dir / "other.jpg"), std::errc::file_exists);
  EXPECT_EQ(readFile(dir / "other.jpg"), "other");
  EXPECT_THROW(copyFile(dir / "missing.jpg", dir / "new.jpg"), fs::filesystem_error);
  EXPECT_FALSE(pathExists(dir / "new.jpg"));
}

// A copy onto a drive that fills mid-copy fails, whether the drive is ext4
// (where std::filesystem::copy_file returned normally over a cut-off file)
// or tmpfs, from another drive (read and write) or from the same one (the
// kernel's copy), a file alone or a folder: the source stays whole and
// nothing of the copy is left.
TEST(FileCopyTest, ADriveThatFillsMidCopyFailsTheCopyAndKeepsNothingOfIt) {
  struct Case {
    const char* what;
    ScratchDrive::Kind kind;
    bool sourceOnDrive;
    bool folder;
  };
  const Case cases[] = {
      {"ext4, from another drive", ScratchDrive::Kind::ext4, false, false},
      {"ext4, on the same drive", ScratchDrive::Kind::ext4, true, false},
      {"ext4, a folder", ScratchDrive::Kind::ext4, false, true},
      {"tmpfs, from another drive", ScratchDrive::Kind::tmpfs, false, false},
      {"tmpfs, on the same drive", ScratchDrive::Kind::tmpfs, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDrive drive("8m", c.kind);
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    TempDir home;
    const std::size_t size = c.sourceOnDrive ? 3 * 1024 * 1024 : 9 * 1024 * 1024;
    const std::string bytes = content(size);
    const fs::path source = c.sourceOnDrive ? drive / "Clips" : home / "Clips";
    fs::create_directories(source);
    writeFile(source / "clip.mp4", bytes);
    fs::create_directories(drive / "Target");
    if (c.sourceOnDrive) {
      // Room for about a third of the copy.
      const std::uint64_t room = *availableSpace(drive.path());
      writeFile(drive / "ballast", std::string(room - size / 3, 'b'));
    }

    const fs::path from = c.folder ? source : source / "clip.mp4";
    const fs::path to = drive / "Target" / (c.folder ? "Clips" : "clip.mp4");
    const std::error_code error = c.folder ? tryCopyTree(from, to) : tryCopyFile(from, to);
    EXPECT_TRUE(error == std::errc::no_space_on_device || error == std::errc::io_error) << error.message();
    EXPECT_TRUE(namesIn(drive / "Target").empty());
    EXPECT_EQ(readFile(source / "clip.mp4"), bytes);
  }
}

TEST(FileCopyTest, ATreeCopyKeepsFoldersLinksAndModes) {
  TempDir dir;
  fs::create_directories(dir / "Album" / "Inner");
  writeFile(dir / "Album" / "a.txt", "a");
  writeFile(dir / "Album" / "Inner" / "b.txt", content(300 * 1024));
  fs::create_symlink("a.txt", dir / "Album" / "link");
  ASSERT_EQ(::chmod((dir / "Album" / "Inner").c_str(), 0750), 0);

  EXPECT_FALSE(tryCopyTree(dir / "Album", dir / "Copy"));
  EXPECT_EQ(readFile(dir / "Copy" / "a.txt"), "a");
  EXPECT_EQ(readFile(dir / "Copy" / "Inner" / "b.txt"), content(300 * 1024));
  EXPECT_EQ(fs::read_symlink(dir / "Copy" / "link"), "a.txt");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "Copy" / "Inner").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);

  // An existing item is never merged into.
  EXPECT_EQ(tryCopyTree(dir / "Album", dir / "Copy"), std::errc::file_exists);
  EXPECT_EQ(readFile(dir / "Copy" / "a.txt"), "a");
}

// The scratch drive's own guards: an ext4 drive is a mount of its own that
// a test can fill to the last byte and make read-only.
TEST(FileCopyTest, AnExt4ScratchDriveFillsAndTurnsReadOnly) {
  ScratchDrive drive("8m", ScratchDrive::Kind::ext4);
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  EXPECT_NE(fileIdentity(drive.path())->device, fileIdentity(drive.path().parent_path())->device);
  drive.fill("ballast");
  EXPECT_EQ(folderWriteProblem(drive.path()), std::errc::no_space_on_device);
  EXPECT_EQ(mountPointOf(drive / "ballast"), drive.path());
  ASSERT_TRUE(drive.makeReadOnly()) << drive.reason();
  EXPECT_EQ(folderWriteProblem(drive.path()), std::errc::read_only_file_system);
}

// A sparse file keeps its holes: only the parts that hold data are copied,
// so the copy takes about the room of its data, with the same bytes (holes
// read as zeros), a hole at its end included; from another drive (read and
// write) and on the same one (the kernel's copy) alike.
TEST(FileCopyTest, ASparseFileKeepsItsHoles) {
  ScratchDrive drive("64m", ScratchDrive::Kind::ext4);
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  TempDir home;
  constexpr off_t mib = 1024 * 1024;
  const std::string head = content(256 * 1024);
  const std::string middle = content(64 * 1024);
  for (const fs::path& folder : {home.path(), drive.path()}) {
    const fs::path sparse = folder / "disk.img";
    {
      const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
      ASSERT_EQ(::pwrite(fd, middle.data(), middle.size(), 20 * mib), static_cast<ssize_t>(middle.size()));
      ASSERT_EQ(::ftruncate(fd, 40 * mib), 0);
      ::close(fd);
    }
  }
  std::string expected(40 * mib, '\0');
  expected.replace(0, head.size(), head);
  expected.replace(20 * mib, middle.size(), middle);
  const struct {
    const char* what;
    fs::path from;
  } cases[] = {{"from another drive", home / "disk.img"}, {"on the same drive", drive / "disk.img"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path copy = drive / "copy.img";
    ASSERT_FALSE(tryCopyFile(c.from, copy));
    EXPECT_EQ(readFile(copy), expected);
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 40 * mib);
    EXPECT_LT(info.st_blocks * 512, 2 * mib) << "the holes were filled";
    fs::remove(copy);
  }
}

// A copy that keeps everything takes the "user." attributes before the
// mode: an ordinary user (who, unlike root, may not change the attributes
// of a read-only file) keeps those of a read-only file.
TEST(FileCopyTest, AReadOnlyFileKeepsItsAttributesForAnOrdinaryUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  TempDir dir;
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  constexpr uid_t nobody = 65534;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(shared.c_str(), nobody, nobody), 0);
  const std::string note = "from the camera";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(77);
    if (::access(shared.c_str(), W_OK | X_OK) != 0) ::_exit(77);
    const fs::path original = shared / "photo.jpg";
    const int fd = ::open(original.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || ::write(fd, "bytes", 5) != 5) ::_exit(3);
    ::close(fd);
    if (::setxattr(original.c_str(), "user.note", note.data(), note.size(), 0) != 0) ::_exit(78);
    if (::chmod(original.c_str(), 0444) != 0) ::_exit(3);
    if (tryCopyTree(original, shared / "copy.jpg", CopyKeeps::everything)) ::_exit(4);
    std::string value(64, '\0');
    const ssize_t size = ::getxattr((shared / "copy.jpg").c_str(), "user.note", value.data(), value.size());
    ::_exit(size == static_cast<ssize_t>(note.size()) && value.compare(0, note.size(), note) == 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot work as another user in the temporary folder";
  if (WEXITSTATUS(status) == 78) GTEST_SKIP() << "the temporary folder keeps no user extended attributes";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "4: the copy failed; 5: the copy lost the attribute";
  struct stat info {};
  ASSERT_EQ(::stat((shared / "copy.jpg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
}

}  // namespace
}  // namespace palvex
