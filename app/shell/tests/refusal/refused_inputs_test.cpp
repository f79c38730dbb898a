// A named pipe among real inputs, for an action of every family, run through
// the coordinator and the executors the program files: the pipe fails alone
// and at once, naming itself, while the real inputs are done; nothing ever
// opens it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "PDFFixtures.hpp"
#include "PictureFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/LiveCompanionLocator.hpp"
#include "palvex/pipeline/OperationCoordinator.hpp"
#include "palvex/shell/ApplicationExecutors.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {

// GoogleTest finds these by argument-dependent lookup, so they must sit in `palvex` beside the
// types; inside the unnamed namespace they would not be found and failures would print less
// readable values.
void PrintTo(const FileURL& url, std::ostream* out) { *out << url.path(); }
void PrintTo(const ActionFailure& failure, std::ostream* out) {
  *out << (failure.url ? failure.url->path() : "(none)") << ": " << failure.reason;
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Asks the disk whether the path is a folder. This does not open a pipe, and a path that does not
// exist counts as a file, as with the rename target `renamed.jpg`.
FileURL url(const fs::path& path) { return FileURL::path(path.string(), fs::is_directory(path)); }

// `ASSERT_TRUE` needs a void function and leaves only this one: when the tool fails, the failure
// is recorded and the calling lambda still returns its paths.
void run(const std::string& program, const std::vector<std::string>& arguments) {
  ProcessRunner::Options options;
  options.executable = FileURL::path(program);
  options.arguments = arguments;
  options.workingDirectory = FileURL::path("/");
  const ProcessRunner::Output output = ProcessRunner::run(options);
  ASSERT_TRUE(output.isSuccess()) << program << ": " << output.standardError;
}

InstalledTool tool(const std::string& path) {
  return InstalledTool{path, std::nullopt, ExternalToolSource::custom, {}};
}

// One action and the real inputs it is given beside the pipe.
struct Row {
  const char* action;
  const char* pipeName;
  // The order returned matters: it is the order submitted and the order expected in `succeeded`.
  // At least one path is needed, since the pipe is inserted after the first.
  std::function<std::vector<fs::path>(const fs::path& folder)> makeInputs;
  std::optional<std::string> option;
};

// A script action that reads each item it is given, as many do.
CustomAction readingScript() {
  // `cat` on a pipe without a writer blocks, so a run that reached the pipe would hang rather than
  // pass unnoticed. The id must equal the one in the `custom.` row, because the hook looks the
  // action up by it.
  CustomAction action;
  action.id = UUID::parse("0C1A3B52-0D5E-4B8C-9E61-3A7F2B1C4D5E").value();
  action.name = "Read";
  action.target = CustomActionTarget::filesAndFolders;
  action.allowsMultipleSelection = true;
  action.runsPerItem = true;
  action.asksParameters = false;
  action.script = "#!/bin/sh\ncat \"$1\" > /dev/null\n";
  return action;
}

class RefusedInputsTest : public ::testing::Test {
 protected:
  RefusedInputsTest() {
    hooks.customAction = [](const UUID& id) -> std::optional<CustomAction> {
      if (id == readingScript().id) return readingScript();
      return std::nullopt;
    };
    tools.tools[ExternalToolID::ffmpeg] = tool("/usr/bin/ffmpeg");
    tools.tools[ExternalToolID::pandoc] = tool("/usr/bin/pandoc");
  }

  // The coordinator's callbacks capture `this`, so it must not outlive the fixture. Work meant for
  // the main thread runs at once on the calling thread, as the test thread is busy waiting on a
  // future and turns no event loop.
  std::unique_ptr<OperationCoordinator> coordinator() {
    OperationCoordinator::Options options;
    options.postToMain = [](std::function<void()> work) { work(); };
    return std::make_unique<OperationCoordinator>(
        applicationExecutors(url(container.path()), companions, hooks),
        [this] {
          ExecutionContext context = doubles.context(ConflictPolicy::keepBoth, OutputPolicy::keepBoth);
          context.tools = tools;
          return context;
        },
        [this](const ActionFeedback& feedback) {
          // Notices may arrive from a thread other than the test's, hence the lock here and in
          // `lastNotice`.
          std::lock_guard lock(mutex);
          notices.push_back(feedback);
        },
        std::move(options));
  }

  // The selection mode follows the count: the pipe alone gives single, and the pipe beside one or
  // two real inputs gives multiple. Without an option the parameter keeps its default.
  ActionRequest request(const char* action, const std::vector<fs::path>& inputs,
                        const std::optional<std::string>& option) {
    ActionRequest made;
    made.id = UUID::random();
    made.actionID = ActionID(action);
    std::vector<FileURL> urls;
    for (const auto& input : inputs) urls.push_back(url(input));
    made.context = PalvexContext::files(urls, FileKind::generic,
                                        urls.size() == 1 ? SelectionMode::single : SelectionMode::multiple);
    if (option) made.parameter = InvocationParameter::option(*option);
    return made;
  }

  std::optional<ActionFeedback> lastNotice() {
    std::lock_guard lock(mutex);
    if (notices.empty()) return std::nullopt;
    return notices.back();
  }

  testing::ScopedHome home;
  testing::TempDir container;
  CompanionAppRegistry companions{std::make_shared<LiveCompanionLocator>()};
  ExecutorHooks hooks;
  InstalledTools tools;
  testing::TestContext doubles;
  std::mutex mutex;
  std::vector<ActionFeedback> notices;
};

// Waits for a request that must not block; past `limit` it gives the pipe a
// writer that closes at once, so that whatever waits on it reads its end and
// the test fails instead of hanging.
ActionResult awaitUnblocking(const std::shared_future<ActionResult>& future, const fs::path& pipe,
                             std::chrono::seconds limit) {
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the request still runs after " << limit.count() << " s: it waits on the pipe";
    while (future.wait_for(50ms) != std::future_status::ready) {
      // Opening the write end without blocking fails while nobody has the pipe open for reading,
      // so the attempt is repeated about every 50 ms. Once a reader is there, the open succeeds
      // and the close gives it end of file.
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  }
  return future.get();
}

TEST_F(RefusedInputsTest, APipeFailsAloneInEveryFamilyWhileTheRealInputsAreDone) {
  const std::vector<Row> rows = {
      {"image.compress", "pipe.png",
       [](const fs::path& folder) {
         testing::writePicture(folder / "photo.png");
         return std::vector<fs::path>{folder / "photo.png"};
       },
       std::nullopt},
      {"video.compress", "pipe.mov",
       [](const fs::path& folder) {
         // Stored at a high quality, so that a compressed copy comes out smaller.
         run("/usr/bin/ffmpeg",
             {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-c:v",
              "libx264", "-crf", "6", "-pix_fmt", "yuv420p", (folder / "clip.mov").string()});
         return std::vector<fs::path>{folder / "clip.mov"};
       },
       std::nullopt},
      {"document.convert", "pipe.md",
       [](const fs::path& folder) {
         testing::writeFile(folder / "notes.md", "# Notes\n\nOne line.\n");
         return std::vector<fs::path>{folder / "notes.md"};
       },
       "docx"},
      {"pdf.batchCompress", "pipe.pdf",
       [](const fs::path& folder) {
         testing::makeImagePDF(folder / "scan.pdf");
         return std::vector<fs::path>{folder / "scan.pdf"};
       },
       std::nullopt},
      {"file.compress", "pipe.txt",
       [](const fs::path& folder) {
         testing::writeFile(folder / "a.txt", "a");
         fs::create_directory(folder / "b");
         testing::writeFile(folder / "b" / "c.txt", "c");
         return std::vector<fs::path>{folder / "a.txt", folder / "b"};
       },
       "zip"},
      {"file.hash", "pipe.txt",
       [](const fs::path& folder) {
         testing::writeFile(folder / "a.txt", "a");
         return std::vector<fs::path>{folder / "a.txt"};
       },
       "sha256"},
      {"file.calculateTotalSize", "pipe.txt",
       [](const fs::path& folder) {
         testing::writeFile(folder / "a.txt", "a");
         // An empty folder, which must still count as done.
         fs::create_directory(folder / "b");
         return std::vector<fs::path>{folder / "a.txt", folder / "b"};
       },
       std::nullopt},
      {"custom.0C1A3B52-0D5E-4B8C-9E61-3A7F2B1C4D5E", "pipe.txt",
       [](const fs::path& folder) {
         testing::writeFile(folder / "a.txt", "a");
         return std::vector<fs::path>{folder / "a.txt"};
       },
       std::nullopt},
      {"rename.smart", "pipe.jpg",
       [](const fs::path& folder) {
         testing::writePicture(folder / "photo.jpg");
         return std::vector<fs::path>{folder / "photo.jpg"};
       },
       std::nullopt},
  };
  L10n::ScopedTestMode keys;
  // One coordinator serves all rows and the notices pile up, so `lastNotice` has to be read after
  // each request and before the next is submitted.
  auto coordinator = this->coordinator();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action);
    const testing::TempDir folder;
    const std::vector<fs::path> real = row.makeInputs(folder.path());
    const fs::path pipe = folder / row.pipeName;
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // In test mode a text is its key followed by its arguments, so the first row expects
    // `input.refused.pipe %@(pipe.png)`.
    const ActionFailure refused{url(pipe), "input.refused.pipe %@(" + std::string(row.pipeName) + ")"};
    if (std::string(row.action) == "rename.smart") {
      // The rename window is a double; its answer must be set before the request is submitted, and
      // it maps `photo.jpg` to `renamed.jpg`.
      doubles.panels->batchRenameAnswer = RenameTransaction({{url(real.front()), url(folder / "renamed.jpg")}});
    }

    // The pipe alone ends at once, and the executor never runs.
    const auto started = std::chrono::steady_clock::now();
    const ActionResult alone = awaitUnblocking(coordinator->submit(request(row.action, {pipe}, row.option)), pipe, 2s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(alone.failures, std::vector<ActionFailure>{refused});
    EXPECT_EQ(lastNotice(), ActionFeedback::error(refused.reason));

    // Among real inputs it fails alone; they are done.
    std::vector<fs::path> inputs = real;
    // The pipe goes second: `a.txt, b` becomes `a.txt, pipe.txt, b`, so an input after the refused
    // one is covered too. A single real input is followed by the pipe.
    inputs.insert(inputs.begin() + 1, pipe);
    const ActionResult mixed = awaitUnblocking(coordinator->submit(request(row.action, inputs, row.option)), pipe, 60s);
    std::vector<FileURL> expected;
    // After the rename `photo.jpg` may be gone; a missing path is still built as a file, so the
    // expected URL keeps the name that was submitted.
    for (const auto& input : real) expected.push_back(url(input));
    EXPECT_EQ(mixed.succeeded, expected);
    EXPECT_EQ(mixed.failures, std::vector<ActionFailure>{refused});
    const auto notice = lastNotice();
    // `notice` is kept in a local so that the pointer taken from it stays valid through the checks
    // below.
    const ActionFeedback::Partial* partial = notice ? notice->asPartial() : nullptr;
    EXPECT_TRUE(partial) << (notice ? notice->mainLine() : "no notice");
    if (partial) {
      // For `file.compress`, `a.txt` and `b` make 2 done against 1 failed; the folder counts as
      // one input, whatever it contains.
      EXPECT_EQ(partial->succeeded, static_cast<std::int64_t>(real.size()));
      EXPECT_EQ(partial->failed, 1);
    }
  }
  // The rename window ran once, for the picture alone.
  std::vector<std::string> renames;
  // The panel double is shared by all rows, so its log is filtered for rename calls. One entry for
  // two `rename.smart` requests shows that the pipe alone opened no window.
  for (const auto& asked : doubles.panels->asked()) {
    if (asked.starts_with("runBatchRename")) renames.push_back(asked);
  }
  EXPECT_EQ(renames, std::vector<std::string>{"runBatchRename smart 1"});
}

}  // namespace
}  // namespace palvex
