// Packing the selection: archive names and kinds by option word, the options
// window (cancelled, password, the offered 7-Zip), mixed folders, conflicts
// with an existing archive and a failing service.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/CompressExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/ByteCountFormat.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

// Packs files from a temporary folder with CompressExecutor and checks the archive on disk, the
// returned outcome, and the windows and reveal calls recorded by the test doubles. Each test
// passes a request from compressRequest to execute, where the option word picks the format or
// opens the options window. paths lists a finished archive back through ArchiveService, so its
// contents are checked and not just its presence. A run that cannot produce its archive throws
// instead of returning an outcome, and those tests also check that nothing new was left on disk.
FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

ActionRequest compressRequest(std::vector<FileURL> urls, std::optional<std::string> option = std::nullopt) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "file.compress";
  request.context = PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  // With no option the parameter stays unset, and the executor then makes a plain zip without
  // opening a window.
  if (option) request.parameter = InvocationParameter::option(*option);
  return request;
}

std::vector<std::string> paths(const FileURL& archive) {
  std::vector<std::string> result;
  for (const auto& entry : ArchiveService::list(archive).entries) result.push_back(entry.path);
  // Sorted so that the comparison does not depend on the order in which an archive stores its
  // entries.
  std::sort(result.begin(), result.end());
  return result;
}

class CompressTest : public ::testing::Test {
 protected:
  // Photos and Report.pdf lie side by side, so a test can select both without mixing locations.
  void SetUp() override {
    write(dir / "Photos" / "one.jpg", "first");
    write(dir / "Photos" / "two.jpg", "second");
    write(dir / "Report.pdf", "report");
  }

  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TestContext doubles;
  const CompressExecutor executor;
  L10n::ScopedTestMode keys;
};

TEST_F(CompressTest, NamesAndKindsFollowTheSelectionAndTheOptionWord) {
  struct Case {
    std::vector<std::string> inputs;
    std::optional<std::string> option;
    std::string archive;
    std::vector<std::string> entries;
  };
  // Packing a folder stores an entry for the folder itself, so two photos make three entries.
  const std::vector<std::string> photos = {"Photos", "Photos/one.jpg", "Photos/two.jpg"};
  std::vector<std::string> both = photos;
  both.push_back("Report.pdf");
  std::sort(both.begin(), both.end());
  // A single item lends its whole name, extension included: Report.pdf becomes Report.pdf.zip.
  // Several items share the default name, which test mode shows as its key. The words are matched
  // exactly, so TarGz falls back to zip, and 7z gives a zip as well.
  const std::vector<Case> cases = {
      {{"Photos"}, std::nullopt, "Photos.zip", photos},
      {{"Report.pdf"}, "zip", "Report.pdf.zip", {"Report.pdf"}},
      {{"Report.pdf", "Photos"}, "targz", "archive.defaultName.tar.gz", both},
      {{"Photos"}, "tarzst", "Photos.tar.zst", photos},
      {{"Report.pdf"}, "TarGz", "Report.pdf.zip", {"Report.pdf"}},
      {{"Report.pdf"}, "7z", "Report.pdf.zip", {"Report.pdf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + " " + c.option.value_or("(none)"));
    std::vector<FileURL> inputs;
    for (const auto& name : c.inputs) inputs.push_back(url(dir / name, fs::is_directory(dir / name)));
    const ActionOutcome outcome = executor.execute(compressRequest(inputs, c.option), doubles.context(), {});

    const FileURL archive = url(dir / c.archive);
    ASSERT_TRUE(fs::is_regular_file(archive.path()));
    EXPECT_EQ(paths(archive), c.entries);
    EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{archive});
    EXPECT_EQ(outcome.result.succeeded.size(), inputs.size());
    EXPECT_TRUE(outcome.result.failures.empty());
    ASSERT_TRUE(outcome.feedback && outcome.feedback->asSuccess());
    EXPECT_EQ(outcome.feedback->asSuccess()->key, "feedback.compressed");
    EXPECT_EQ(outcome.feedback->asSuccess()->count, static_cast<std::int64_t>(inputs.size()));
    // The cases share one set of doubles, so only the last workspace call belongs to this case.
    EXPECT_EQ(doubles.workspace->calls().back(), "reveal " + archive.path());
    EXPECT_TRUE(doubles.panels->asked().empty());
    // Three of the cases write Report.pdf.zip; one left in place would turn the next into a
    // conflict.
    fs::remove(archive.path());
  }
}

TEST_F(CompressTest, NothingSelectedOrItemsFromTwoFoldersEndBeforeAnyWindow) {
  EXPECT_EQ(testing::errorOf([&] { executor.execute(compressRequest({}), doubles.context(), {}); })->errorCase(),
            ExecutionError::Case::noInput);
  write(dir / "Other" / "x.txt", "x");
  const auto error = testing::errorOf([&] {
    // The word encrypted normally opens the options window, so the empty list of questions below
    // shows that the check for mixed folders comes first.
    executor.execute(compressRequest({url(dir / "Report.pdf"), url(dir / "Other" / "x.txt")}, "encrypted"),
                     doubles.context(), {});
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), ExecutionError::Case::mixedLocations);
  EXPECT_TRUE(doubles.panels->asked().empty());
  EXPECT_FALSE(fs::exists(dir / "archive.defaultName.zip"));
}

TEST_F(CompressTest, TheOptionsWindowOffersTheInstalledSevenZipAndCancels) {
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed);
    testing::TestContext local;
    ExecutionContext context = local.context();
    if (installed) context.tools.tools[ExternalToolID::sevenZip] = InstalledTool{"/usr/bin/7zz", std::nullopt, ExternalToolSource::palvex, {}};
    // The double is given no answer for the options window, which counts as closing it, so the run
    // ends as cancelled. The recorded question carries the option word and the 7-Zip path offered,
    // or none where no tool is entered in the context.
    const auto error =
        testing::errorOf([&] { executor.execute(compressRequest({url(dir / "Report.pdf")}, "volumes"), context, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ExecutionError::Case::cancelled);
    EXPECT_EQ(local.panels->asked(),
              std::vector<std::string>{installed ? "archiveOptions volumes /usr/bin/7zz" : "archiveOptions volumes none"});
    EXPECT_FALSE(fs::exists(dir / "Report.pdf.zip"));
  }
}

TEST_F(CompressTest, AnEncryptedArchiveUsesTheWindowsChoice) {
  // The option word only opens the window; the level and the password come from this answer.
  doubles.panels->archiveOptionsAnswer =
      ArchiveOptionsChoice{ArchiveCreationOptions::make(ArchiveFormat::zip, 9, "s3cret"), std::nullopt};
  const ActionOutcome outcome =
      executor.execute(compressRequest({url(dir / "Photos", true)}, "encrypted"), doubles.context(), {});
  const FileURL archive = url(dir / "Photos.zip");
  EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{archive});
  EXPECT_EQ(outcome.feedback->asSuccess()->key, "feedback.compressedEncrypted");
  EXPECT_TRUE(ArchiveService::isEncryptedZip(archive));

  // Marking the archive as encrypted is not enough: extraction without the password has to fail.
  // It gets a folder of its own, so nothing from this attempt can mix with the extraction checked
  // below.
  EXPECT_THROW(ArchiveService::extract(archive, url(dir / "out-none", true)), ArchiveServiceError);
  ArchiveService::ExtractOptions options;
  options.password = "s3cret";
  ArchiveService::extract(archive, url(dir / "out", true), options);
  // Reading the text back shows that the password opens the data, not only the list of names.
  std::ifstream file(dir / "out" / "Photos" / "two.jpg");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "second");
}

TEST_F(CompressTest, AnExistingArchiveGoesThroughTheConflictDecision) {
  struct Case {
    ConflictDecision decision;
    std::optional<std::string> written;  // none: the request is cancelled
  };
  // keepBoth puts its number before the archive's extension, so Report.pdf.zip becomes Report.pdf
  // 2.zip. With only one archive to write, skipping it leaves nothing to do, so skip ends the
  // request just as cancel does.
  const std::vector<Case> cases = {
      {ConflictDecision::keepBoth, "Report.pdf 2.zip"},
      {ConflictDecision::replace, "Report.pdf.zip"},
      {ConflictDecision::skip, std::nullopt},
      {ConflictDecision::cancel, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.decision));
    // Written again for each case, because the replace case leaves an archive under this name.
    write(dir / "Report.pdf.zip", "not yet an archive");
    testing::TestContext local;
    local.conflicts = std::make_shared<testing::ScriptedConflictPrompt>(
        std::vector<ConflictAnswer>{{c.decision, false}});
    const auto request = compressRequest({url(dir / "Report.pdf")});
    if (!c.written) {
      const auto error = testing::errorOf([&] { executor.execute(request, local.context(), {}); });
      ASSERT_TRUE(error);
      EXPECT_EQ(error->errorCase(), ExecutionError::Case::cancelled);
      // The old bytes must be unchanged, which shows that the decision is taken before anything is
      // written over the existing file.
      std::ifstream old(dir / "Report.pdf.zip");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "not yet an archive");
      EXPECT_FALSE(fs::exists(dir / "Report.pdf 2.zip"));
      continue;
    }
    const ActionOutcome outcome = executor.execute(request, local.context(), {});
    EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{url(dir / *c.written)});
    EXPECT_EQ(paths(url(dir / *c.written)), std::vector<std::string>{"Report.pdf"});
    // Only keepBoth creates this file; for replace the call finds nothing and returns false.
    // Report.pdf.zip needs no cleaning, as the next case overwrites it.
    fs::remove(dir / "Report.pdf 2.zip");
  }
}

TEST_F(CompressTest, AFailingServiceNamesTheArchive) {
  // An item that vanished before the run: zip cannot read it.
  const auto error =
      testing::errorOf([&] { executor.execute(compressRequest({url(dir / "gone.txt")}), doubles.context(), {}); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), ExecutionError::Case::archiveFailed);
  const auto* payload = std::get_if<std::pair<std::string, std::string>>(&error->payload());
  ASSERT_TRUE(payload);
  // The archive is named after the selected item, so its name is known even though the item no
  // longer exists.
  EXPECT_EQ(payload->first, "gone.txt.zip");
  // The cause as the user sees it, not what zip printed.
  EXPECT_EQ(payload->second, "archive.error.itemMissing");
  EXPECT_FALSE(fs::exists(dir / "gone.txt.zip"));
  // After a failure there is no archive to show, so nothing is revealed.
  EXPECT_TRUE(doubles.workspace->calls().empty());
}

// A drive with no room left for the archive fails it in words that name the
// drive and the archive, whichever program writes it (each says so its own
// way, or not at all); nothing of it is left.
TEST_F(CompressTest, ADriveWithNoRoomLeftIsNamedWithTheArchive) {
  struct Case {
    const char* word;
    const char* archive;
  };
  for (const Case& c : {Case{"zip", "noise.bin.zip"}, Case{"targz", "noise.bin.tar.gz"}}) {
    SCOPED_TRACE(c.word);
    testing::ScratchDrive drive("1m");
    // Where the drive cannot be mounted, the test is skipped with the reason instead of failing.
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    // Bytes that do not compress, far more than the room left.
    std::string noise(256 * 1024, '\0');
    // The fixed start value gives the same bytes in each run. The unsigned product wraps at 32
    // bits, and the top eight bits are used because the low bits of such a generator repeat after
    // short periods.
    std::uint32_t state = 11;
    for (char& byte : noise) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<char>(state >> 24);
    }
    write(drive / "noise.bin", noise);
    // The room is measured after noise.bin is written, so the ballast leaves about 8192 bytes for
    // an archive that needs some 262144. Writing the ballast first would leave no room for the
    // noise itself.
    write(drive / "ballast", std::string(*availableSpace(drive.path()) - 8192, 'b'));
    const auto error = testing::errorOf(
        [&] { executor.execute(compressRequest({url(drive / "noise.bin")}, c.word), doubles.context(), {}); });

    // In test mode the message is the key followed by the drive's name, the archive's name and the
    // free room, which is measured here after the failed run.
    const std::string reason = "file.problem.noRoomLeft %@ %@ %@(" + drive.path().filename().string() + ", " +
                               c.archive + ", " +
                               formatByteCount(static_cast<std::int64_t>(*availableSpace(drive.path()))) + ")";
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), std::string(ExecutionError::archiveFailed(c.archive, reason).what()));
    // The whole listing is compared, so a partial archive or a temporary file under any other name
    // would fail the test too.
    EXPECT_EQ(testing::namesIn(drive.path()), (std::set<std::string>{"noise.bin", "ballast"}));
  }
}

// A named pipe in a folder being packed is left out, and the notice says so
// the way an extraction's does for the members it leaves out.
TEST_F(CompressTest, ANamedPipeLeftOutMakesTheNoticePartialAndSaysWhy) {
  ASSERT_EQ(::mkfifo((dir / "Photos" / "pipe").c_str(), 0600), 0);
  for (const char* option : {"targz", "zip"}) {
    SCOPED_TRACE(option);
    // The folder is passed without the directory flag, yet its contents must still be packed.
    const ActionOutcome outcome =
        executor.execute(compressRequest({url(dir / "Photos")}, std::string(option)), doubles.context(), {});
    ASSERT_EQ(outcome.result.outputURLs.size(), 1u);
    EXPECT_EQ(outcome.result.warnings,
              std::vector<std::string>{"archive.unsafeEntry %@ %@(Photos/pipe, Is a named pipe)"});
    // The numbers are archives' inputs that succeeded and failed: Photos itself was packed, so it
    // counts as 1 and 0, and the pipe appears only in the note and the warning.
    EXPECT_EQ(outcome.feedback,
              ActionFeedback::partial("feedback.compressed", 1, 0, std::string("archive.specialLeftOut %lld(1)")));
    EXPECT_EQ(paths(outcome.result.outputURLs.front()),
              (std::vector<std::string>{"Photos", "Photos/one.jpg", "Photos/two.jpg"}));
    fs::remove(outcome.result.outputURLs.front().path());
  }
}

TEST_F(CompressTest, AStoppedRequestWritesNothing) {
  // The stop is requested before execute is called, so the run has to notice it before creating
  // the archive.
  std::stop_source source;
  source.request_stop();
  EXPECT_THROW(executor.execute(compressRequest({url(dir / "Report.pdf")}), doubles.context(), source.get_token()),
               CancellationError);
  EXPECT_FALSE(fs::exists(dir / "Report.pdf.zip"));
}

}  // namespace
}  // namespace palvex
