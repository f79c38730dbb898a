// How the PDF service runs its helper program: where it finds it, what it
// hands it, and that a helper which hangs, crashes or runs out of memory
// fails only the file at hand.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "PDFFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/PDFService.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

class PDFHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = dir_ / "doc.pdf";
    testing::makeTextPDF(source_, {"One", "Two"});
    sourceBytes_ = readFile(source_);
    fs::create_directory(dir_ / "out");
  }

  // A fake helper at dir/bin/palvex-pdf running `body`.
  PDFService::Helper fake(const std::string& body, double timeout = 600) {
    fs::create_directories(dir_ / "bin");
    testing::writeScript(dir_ / "bin" / "palvex-pdf", body);
    return PDFService::Helper{dir_ / "bin" / "palvex-pdf", timeout};
  }

  // Runs every operation that starts the helper against `helper`, expecting
  // `check` of its error, the source untouched and the output folder empty.
  void expectEveryOperationFails(const PDFService::Helper& helper,
                                 const std::function<void(const std::exception_ptr&)>& check) {
    const FileURL destination = url(dir_ / "out" / "result.pdf");
    const std::vector<std::pair<const char*, std::function<void()>>> operations{
        {"info", [&] { PDFService::info(url(source_), {}, helper); }},
        {"extract",
         [&] {
           PDFService::extract({1, 1}, url(source_), destination, {}, helper);
         }},
        {"compress", [&] { PDFService::compress(url(source_), destination, {}, helper); }},
        {"merge", [&] { PDFService::merge({url(source_)}, destination, {}, helper); }},
        {"text", [&] { PDFService::extractText(url(source_), std::nullopt, {}, helper); }},
        {"render", [&] { PDFService::render(1, url(source_), 1, {}, helper); }},
    };
    for (const auto& [name, call] : operations) {
      SCOPED_TRACE(name);
      std::exception_ptr error;
      try {
        call();
      } catch (...) {
        error = std::current_exception();
      }
      check(error);
      EXPECT_EQ(readFile(source_), sourceBytes_);
      EXPECT_TRUE(namesIn(dir_ / "out").empty());
    }
  }

  void expectUnreadable(const PDFService::Helper& helper) {
    expectEveryOperationFails(helper, [&](const std::exception_ptr& error) {
      try {
        if (error) std::rethrow_exception(error);
        ADD_FAILURE() << "no error";
      } catch (const PDFServiceError& failure) {
        EXPECT_EQ(failure, PDFServiceError::unreadable(url(source_)));
      } catch (const std::exception& other) {
        ADD_FAILURE() << other.what();
      }
    });
  }

  L10n::ScopedTestMode keys_;
  testing::TempDir dir_;
  fs::path source_;
  std::string sourceBytes_;
};

TEST_F(PDFHelperTest, theBuiltHelperIsFoundAndItsReportsAreRead) {
  const fs::path helper = PDFService::defaultHelperExecutable();
  EXPECT_EQ(helper.filename(), "palvex-pdf");
  EXPECT_EQ(::access(helper.c_str(), X_OK), 0);

  // The fake answers like the real one and keeps what it was given.
  const PDFService::Helper recording =
      fake("printf '%s\\n' \"$@\" > \"$0.arguments\"\necho '{\"pageCount\":7,\"isEncrypted\":true,\"title\":\"T\"}'");
  EXPECT_EQ(PDFService::info(url(source_), {}, recording), (PDFInfo{7, true, "T"}));
  EXPECT_EQ(readFile(dir_ / "bin" / "palvex-pdf.arguments"), "4294967296\ninfo\n" + source_.string() + "\n");
}

TEST_F(PDFHelperTest, aHelperThatHangsIsStoppedAtItsTimeLimit) { expectUnreadable(fake("exec sleep 600", 0.3)); }

TEST_F(PDFHelperTest, aHelperThatCrashesOrAnswersNonsenseFailsTheFile) {
  for (const char* body : {"kill -SEGV $$", "echo '{\"pageCount\":' ; kill -ABRT $$", "exit 0", "echo garbage",
                           "echo '{\"ok\":true}'; exit 1"}) {
    SCOPED_TRACE(body);
    expectUnreadable(fake(body));
  }
}

// A merge that ends without a result fails the source it was reading.
TEST_F(PDFHelperTest, aMergeThatCrashesFailsTheSourceBeingRead) {
  const fs::path second = dir_ / "second.pdf";
  testing::makeTextPDF(second, {"Three"});
  const PDFService::Helper helper = fake("echo '{\"source\":0}'; echo '{\"source\":1}'; kill -SEGV $$");
  try {
    PDFService::merge({url(source_), url(second)}, url(dir_ / "out" / "merged.pdf"), {}, helper);
    FAIL() << "merged";
  } catch (const PDFServiceError& error) {
    EXPECT_EQ(error, PDFServiceError::unreadable(url(second)));
  }
  EXPECT_TRUE(namesIn(dir_ / "out").empty());
}

// The ceiling on the helper's memory turns a page that would need gigabytes
// into a failure of that page.
TEST_F(PDFHelperTest, theMemoryCeilingFailsAPageThatNeedsTooMuch) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build runs the helper without an address-space ceiling";
#endif
  PDFService::Helper helper;
  helper.memoryLimit = std::uint64_t{256} << 20;
  // 612 x 792 points at 40 pixels per point: about 3 GB of pixels.
  try {
    PDFService::render(1, url(source_), 40, {}, helper);
    FAIL() << "rendered";
  } catch (const PDFServiceError& error) {
    EXPECT_EQ(error, PDFServiceError::renderFailed(url(source_), 1));
  }
  // Within the ceiling the same page renders.
  EXPECT_EQ(PDFService::render(1, url(source_), 0.25, {}, helper).width, 153);
}

TEST_F(PDFHelperTest, aStoppedCallEndsTheHelperAndWritesNothing) {
  const FileURL destination = url(dir_ / "out" / "result.pdf");
  // Stopped before it starts.
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_THROW(PDFService::info(url(source_), stopped.get_token()), CancellationError);

  // Stopped while it runs: the fake says it has started through a FIFO, then hangs.
  const fs::path ready = dir_ / "ready";
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  const PDFService::Helper helper = fake("echo started > '" + ready.string() + "'\nexec sleep 600");
  std::stop_source stop;
  std::jthread watcher([&] {
    std::string word;
    std::ifstream(ready) >> word;
    stop.request_stop();
  });
  EXPECT_THROW(PDFService::compress(url(source_), destination, stop.get_token(), helper), CancellationError);
  EXPECT_TRUE(namesIn(dir_ / "out").empty());
  EXPECT_EQ(readFile(source_), sourceBytes_);
}

}  // namespace
}  // namespace palvex
