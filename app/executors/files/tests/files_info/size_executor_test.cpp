// Sizes: a small tree with a hidden file, a sparse file, a hard link and
// symbolic links measured by allocated size; the result panel for one and
// several inputs; hard links counted once across a selection; unreadable
// inputs; cancellation.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/files/DirectorySizer.hpp"
#include "palvex/executors/files/SizeExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

std::int64_t allocated(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return static_cast<std::int64_t>(info.st_blocks) * 512;
}

ActionRequest sizeRequest(std::vector<FileURL> urls) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "file.calculateTotalSize";
  request.context = PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  return request;
}

class SizeTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TestContext doubles;
  const SizeExecutor executor{"folder.calculateSize"};
  L10n::ScopedTestMode keys;

  // Tree/
  //   a.txt            10 bytes
  //   .hidden-file     5000 bytes
  //   sparse           10 MiB long, nothing written
  //   link-to-big  ->  ../big (20000 bytes outside the tree)
  //   sub/b.bin        8192 bytes
  //   sub/b-again.bin  hard link to sub/b.bin
  //   sub/loop     ->  .. (a link to a folder above)
  //   sub/empty/
  fs::path makeTree() {
    const fs::path tree = dir / "Tree";
    fs::create_directories(tree / "sub/empty");
    testing::writeFile(tree / "a.txt", "0123456789");
    testing::writeFile(tree / ".hidden-file", std::string(5000, 'h'));
    testing::writeFile(tree / "sparse", "");
    fs::resize_file(tree / "sparse", 10 << 20);
    testing::writeFile(dir / "big", std::string(20000, 'b'));
    fs::create_symlink("../big", tree / "link-to-big");
    testing::writeFile(tree / "sub/b.bin", std::string(8192, 'x'));
    fs::create_hard_link(tree / "sub/b.bin", tree / "sub/b-again.bin");
    fs::create_symlink("..", tree / "sub/loop");
    return tree;
  }
};

TEST_F(SizeTest, FolderCountsEachRegularFileOnceByItsAllocatedSize) {
  const fs::path tree = makeTree();
  const DirectorySizer::Size size = DirectorySizer::size(tree.string());
  EXPECT_EQ(size.items, 4);  // a.txt, .hidden-file, sparse, b.bin under one of its two names
  EXPECT_EQ(size.bytes, allocated(tree / "a.txt") + allocated(tree / ".hidden-file") + allocated(tree / "sparse") +
                            allocated(tree / "sub/b.bin"));
  // The sparse file adds its blocks, not its length; the link's target is not counted.
  EXPECT_LT(size.bytes, 1 << 20);

  EXPECT_EQ(DirectorySizer::size((dir / "missing").string()), DirectorySizer::Size{});
  EXPECT_EQ(DirectorySizer::size((tree / "a.txt").string()), DirectorySizer::Size{});
  EXPECT_EQ(DirectorySizer::size((tree / "sub/empty").string()), DirectorySizer::Size{});
}

TEST_F(SizeTest, UnreadableSubfolderIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const fs::path tree = makeTree();
  fs::permissions(tree / "sub", fs::perms::owner_write);
  const DirectorySizer::Size size = DirectorySizer::size(tree.string());
  fs::permissions(tree / "sub", fs::perms::owner_all);
  EXPECT_EQ(size.items, 3);
}

TEST_F(SizeTest, OneFileIsTitledByItsNameAndReportsItsOwnSize) {
  testing::writeFile(dir / "ten.txt", "0123456789");
  const ActionRequest request = sizeRequest({url(dir / "ten.txt")});
  const ActionOutcome outcome = executor.execute(request, doubles.context(), {});
  ASSERT_EQ(doubles.panels->results().size(), 1u);
  const auto result = doubles.panels->results()[0];
  EXPECT_EQ(result.title, "ten.txt");
  EXPECT_EQ(result.lines, std::vector<std::string>{"size.result %@ %lld(10 bytes, 1)"});
  EXPECT_EQ(result.copyText, "10 bytes");
  EXPECT_EQ(outcome.result.requestID, request.id);
  EXPECT_EQ(outcome.result.succeeded, request.inputURLs());
  EXPECT_EQ(outcome.result.warnings, std::vector<std::string>{"10 bytes"});
  EXPECT_FALSE(outcome.feedback);
  EXPECT_EQ(executor.maxConcurrency(), 2);
}

TEST_F(SizeTest, SelectionAddsFoldersFilesLinksAndUnreadableItems) {
  const fs::path tree = makeTree();
  const DirectorySizer::Size folder = DirectorySizer::size(tree.string());
  struct stat link;
  ASSERT_EQ(::lstat((tree / "link-to-big").c_str(), &link), 0);
  const ActionRequest request =
      sizeRequest({url(tree, true), url(tree / "link-to-big"), url(dir / "big"), url(dir / "missing")});
  executor.execute(request, doubles.context(), {});

  // The link counts as itself (its own length), the missing item as one item of no size.
  const std::int64_t bytes = folder.bytes + link.st_size + 20000;
  ASSERT_EQ(doubles.panels->results().size(), 1u);
  const auto result = doubles.panels->results()[0];
  EXPECT_EQ(result.title, "size.selection.title %lld(4)");
  EXPECT_EQ(result.lines, std::vector<std::string>{"size.result %@ %lld(" + *result.copyText + ", " +
                                                   std::to_string(folder.items + 3) + ")"});
  EXPECT_EQ(*result.copyText, ToolNote::formatByteCount(bytes));
}

TEST_F(SizeTest, HardLinksAreCountedOnceAcrossTheSelection) {
  const fs::path tree = makeTree();
  // b.bin is inside the selected folder and selected again under its other name.
  executor.execute(sizeRequest({url(tree / "sub", true), url(tree / "sub/b-again.bin")}), doubles.context(), {});
  const DirectorySizer::Size sub = DirectorySizer::size((tree / "sub").string());
  ASSERT_EQ(doubles.panels->results().size(), 1u);
  EXPECT_EQ(doubles.panels->results()[0].lines,
            std::vector<std::string>{"size.result %@ %lld(" + ToolNote::formatByteCount(sub.bytes) + ", 1)"});
}

// Lowers the soft open-file limit for its lifetime.
class ScopedOpenFileLimit {
 public:
  explicit ScopedOpenFileLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = std::min(limit, saved_.rlim_cur);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~ScopedOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  struct rlimit saved_ {};
};

TEST_F(SizeTest, DeepTreesAreMeasuredWholeAtTheOpenFileLimitAndStopWhenAsked) {
  // Far deeper than the open-file limit allows descriptors: one per level
  // would run out half-way and leave the rest out without a word.
  constexpr int kLevels = 1100;
  fs::path folder = dir / "deep";
  for (int level = 0; level < kLevels; ++level) {
    folder /= "d";
    fs::create_directories(folder);
    testing::writeFile(folder / "f", "x");
  }
  const fs::path root = dir / "deep";
  struct Case {
    const char* label;
    rlim_t limit;
  };
  for (const Case& c : {Case{"1024 open files", 1024}, Case{"64 open files", 64}}) {
    SCOPED_TRACE(c.label);
    DirectorySizer::Size size;
    {
      const ScopedOpenFileLimit limit(c.limit);
      size = DirectorySizer::size(root.string());
    }
    EXPECT_EQ(size.items, kLevels);
    EXPECT_EQ(size.bytes, kLevels * allocated(root / "d" / "f"));
  }
  std::stop_source source;
  source.request_stop();
  EXPECT_THROW(DirectorySizer::size(root.string(), source.get_token()), CancellationError);
  EXPECT_THROW(executor.execute(sizeRequest({url(root, true)}), doubles.context(), source.get_token()),
               CancellationError);
}

TEST_F(SizeTest, StopAndNoInput) {
  testing::writeFile(dir / "a", "a");
  std::stop_source source;
  source.request_stop();
  EXPECT_THROW(executor.execute(sizeRequest({url(dir / "a")}), doubles.context(), source.get_token()),
               CancellationError);
  try {
    executor.execute(sizeRequest({}), doubles.context(), {});
    ADD_FAILURE() << "no error";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::noInput());
  }
  EXPECT_TRUE(doubles.panels->results().empty());
}

}  // namespace
}  // namespace palvex
