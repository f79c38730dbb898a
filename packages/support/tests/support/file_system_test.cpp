#include "palvex/support/FileSystem.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using palvex::testing::TempDir;
using palvex::testing::writeFile;

int errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const fs::filesystem_error& error) {
    return error.code().value();
  }
  return 0;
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

}  // namespace
}  // namespace palvex
