// File information: what the window is given for a file, a folder and a
// symbolic link, that only the first input is used, and errors.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "palvex/executors/files/DirectorySizer.hpp"
#include "palvex/executors/files/FileInfoExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

// Checks the FileInfo that FileInfoExecutor produces for a file, a folder and a symbolic link. The
// first and last tests send a request through execute and read what reached the panels double,
// while the middle one calls the static info function directly. Errors must surface as exceptions
// before anything is shown, so the last test ends by checking that no information was recorded.
FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

ActionRequest infoRequest(std::vector<FileURL> urls) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "file.info";
  request.context = PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  return request;
}

class FileInfoTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TestContext doubles;
  const FileInfoExecutor executor{"file.info"};
};

TEST_F(FileInfoTest, FileIsDescribedAndOnlyTheFirstInputIsUsed) {
  testing::writeFile(dir / "notes.txt", "0123456789");
  testing::writeFile(dir / "other.txt", "x");
  // The minute of slack keeps a file timestamp from a coarser clock from appearing older than this
  // reading.
  const auto before = std::chrono::system_clock::now() - std::chrono::minutes(1);
  const ActionRequest request = infoRequest({url(dir / "notes.txt"), url(dir / "other.txt")});
  const ActionOutcome outcome = executor.execute(request, doubles.context(), {});

  ASSERT_EQ(doubles.panels->infos().size(), 1u);
  const FileInfo info = doubles.panels->infos()[0];
  EXPECT_EQ(info.url, url(dir / "notes.txt"));
  EXPECT_EQ(info.name, "notes.txt");
  EXPECT_EQ(info.path, (dir / "notes.txt").string());
  EXPECT_EQ(info.size, 10);
  EXPECT_FALSE(info.itemCount);
  EXPECT_FALSE(info.kind.empty());  // the desktop's description of text/plain
  ASSERT_TRUE(info.modified);
  EXPECT_GT(*info.modified, before);
  // A creation time is optional because not every file system supplies one; when present it may be
  // at most a second later than the modification time.
  if (info.created) {
    EXPECT_LE(*info.created, *info.modified + std::chrono::seconds(1));
  }

  EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{url(dir / "notes.txt")});
  // The information window is the whole answer, so a successful run carries no feedback.
  EXPECT_FALSE(outcome.feedback);
}

TEST_F(FileInfoTest, FolderIsMeasuredAndALinkDescribesItself) {
  fs::create_directories(dir / "Folder/inner");
  testing::writeFile(dir / "Folder/a", std::string(3000, 'a'));
  testing::writeFile(dir / "Folder/inner/.b", "b");
  fs::create_directory_symlink(dir / "Folder", dir / "link");

  const FileInfo folder = FileInfoExecutor::info(url(dir / "Folder", true));
  const DirectorySizer::Size size = DirectorySizer::size((dir / "Folder").string());
  // The two items are a and the hidden inner/.b; the folder inner itself is not counted.
  EXPECT_EQ(folder.itemCount, 2);
  EXPECT_EQ(folder.size, size.bytes);
  EXPECT_EQ(folder.name, "Folder");
  EXPECT_FALSE(folder.kind.empty());

  const FileInfo link = FileInfoExecutor::info(url(dir / "link"));
  EXPECT_FALSE(link.itemCount);  // not followed into the folder
  // A symbolic link's own size is the length of the target path it stores, here the absolute path
  // of Folder.
  EXPECT_EQ(link.size, static_cast<std::int64_t>((dir / "Folder").string().size()));
}

TEST_F(FileInfoTest, MissingItemFailsTheRequestAndShowsNothing) {
  try {
    executor.execute(infoRequest({url(dir / "gone.txt")}), doubles.context(), {});
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    // The message leads with the item's name alone, not its full path.
    EXPECT_EQ(std::string(error.what()).rfind("gone.txt: ", 0), 0u) << error.what();
  }
  // With no input there is no item to blame, so the error is an ExecutionError instead of a
  // system_error.
  try {
    executor.execute(infoRequest({}), doubles.context(), {});
    ADD_FAILURE() << "no error";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::noInput());
  }
  EXPECT_TRUE(doubles.panels->infos().empty());
}

}  // namespace
}  // namespace palvex
