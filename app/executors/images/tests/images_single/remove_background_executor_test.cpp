// Cut-outs: outputs beside their sources in file-manager order with a
// transparent ground, a picture without a subject failing alone, overwrite
// mode through the Trash for PNG sources only, numbered names, skipped
// conflicts, a Trash that fails, and an output-mode question nobody answers.

#include "palvex/executors/images/RemoveBackgroundExecutor.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "PictureFixtures.hpp"
#include "helpers/ImageRequests.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;
using testing::imageRequest;
using testing::pixelAt;
using testing::url;

// With 240 by 160 the probes of expectCutOut fall on (80, 80) inside the disc and on (2, 2) and
// (237, 157) in two opposite corners. A change of size moves the probes with it.
constexpr int kWidth = 240;
constexpr int kHeight = 160;

// Tests draw discs into dir, send them through run and compare the outcome, the files on disk and
// what the doubles recorded. The doubles last for the whole test, so a test that checks a later
// run's recordings on their own makes another TestContext.
class RemoveBackgroundExecutorTest : public ::testing::Test {
 protected:
  // The empty braces are a stop token without a source, which can't report a stop. The test of a
  // stop calls the executor itself for that reason.
  ActionOutcome run(const std::vector<fs::path>& files, const ExecutionContext& context) {
    return executor.execute(imageRequest("image.removeBackground", files), context, {});
  }
  // A cut-out of the disc: opaque in the disc, transparent in a corner.
  static void expectCutOut(const fs::path& path) {
    const auto picture = testing::loadPicture(path);
    // The loader tells the format of the content, so a JPEG that was merely named .png would not
    // pass.
    EXPECT_EQ(picture.loader, "pngload");
    EXPECT_EQ(picture.width, kWidth);
    EXPECT_EQ(picture.height, kHeight);
    // Three colour bands and the alpha band.
    EXPECT_EQ(picture.bands, 4);
    EXPECT_EQ(pixelAt(path, kWidth / 3, kHeight / 2).a, 255);
    EXPECT_EQ(pixelAt(path, 2, 2).a, 0);
    EXPECT_EQ(pixelAt(path, kWidth - 3, kHeight - 3).a, 0);
  }

  // Declared first, so the home is in place before the doubles and the executor are built and is
  // still there when they are destroyed. The Trash that the overwrite test reads lies in its data
  // folder.
  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TestContext doubles;
  const RemoveBackgroundExecutor executor;
  // The suffix of an output name is a localised text as well, which is why the files written here
  // are called "a (image.suffix.cutout).png".
  L10n::ScopedTestMode keys;
};

TEST_F(RemoveBackgroundExecutorTest, cutsOutBesideEachSourceInFileManagerOrderAndAPictureWithoutSubjectFailsAlone) {
  testing::writeDisc(dir / "b.png", kWidth, kHeight);
  testing::writeDisc(dir / "a.jpg", kWidth, kHeight);
  // The picture without a subject: it is the one expected to fail below.
  testing::writeDisc(dir / "c10.png", kWidth, kHeight, false);
  // c9 and c10 tell the two orders apart: by bytes "c10" comes before "c9", in file-manager order
  // 9 comes before 10.
  testing::writeDisc(dir / "c9.png", kWidth, kHeight);
  // The bytes of all four sources are kept, to show at the end that keepBoth changed none of them,
  // the failing one included.
  std::map<std::string, std::string> before;
  for (const auto* name : {"a.jpg", "b.png", "c9.png", "c10.png"}) before[name] = bytesOf(dir / name);

  // The files are passed out of order on purpose; the results must come back as a, b, c9, c10.
  const ActionOutcome outcome = run({dir / "c10.png", dir / "b.png", dir / "c9.png", dir / "a.jpg"},
                                    doubles.context(ConflictPolicy::ask, OutputPolicy::keepBoth));

  // Outputs are PNG whatever the source was, so a.jpg gives a .png name.
  const std::vector<FileURL> outputs = {url(dir / "a (image.suffix.cutout).png"),
                                        url(dir / "b (image.suffix.cutout).png"),
                                        url(dir / "c9 (image.suffix.cutout).png")};
  EXPECT_EQ(outcome.result.succeeded,
            (std::vector<FileURL>{url(dir / "a.jpg"), url(dir / "b.png"), url(dir / "c9.png")}));
  EXPECT_EQ(outcome.result.outputURLs, outputs);
  for (const FileURL& output : outputs) {
    SCOPED_TRACE(output.path());
    expectCutOut(output.path());
  }
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  EXPECT_EQ(outcome.result.failures[0].url, url(dir / "c10.png"));
  // The reason is nested: the text about the missing subject is itself the second argument of the
  // image error.
  EXPECT_EQ(outcome.result.failures[0].reason, "error.image %@ %@(c10.png, subject.error.noSubject %@(c10.png))");
  // Three pictures cut out and one failed.
  EXPECT_EQ(outcome.feedback, ActionFeedback::partial("feedback.backgroundRemoved", 3, 1));
  // A picture that fails still moves the progress on. c10.png comes last in the sorted order, and
  // its failure is reported as 4 of 4.
  EXPECT_EQ(doubles.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  // The outputs are revealed together in a single call, in output order, not one call per file.
  EXPECT_EQ(doubles.workspace->calls(), std::vector<std::string>{"reveal " + outputs[0].path() + " " +
                                                                 outputs[1].path() + " " + outputs[2].path()});
  for (const auto& [name, bytes] : before) EXPECT_EQ(bytesOf(dir / name), bytes) << name;
  // Neither the written pictures nor the failed one leave a temporary file in the folder.
  EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
  // With the output policy set to keepBoth and no name taken there is nothing to ask.
  EXPECT_TRUE(doubles.panels->asked().empty());
}

TEST_F(RemoveBackgroundExecutorTest, overwriteReplacesOnlyPNGSourcesThroughTheTrash) {
  // The upper-case extension checks that a PNG source is recognised whatever the case of its
  // ending.
  testing::writeDisc(dir / "Disc.PNG", kWidth, kHeight);
  testing::writeDisc(dir / "photo.jpg", kWidth, kHeight);
  const std::string png = bytesOf(dir / "Disc.PNG");
  const std::string jpeg = bytesOf(dir / "photo.jpg");

  const ActionOutcome outcome =
      run({dir / "photo.jpg", dir / "Disc.PNG"}, doubles.context(ConflictPolicy::ask, OutputPolicy::overwrite));

  expectCutOut(dir / "Disc.PNG");
  // The old picture is moved and not lost: the Trash holds it under its own name with its original
  // bytes.
  EXPECT_EQ(bytesOf(home.dataHome() / "Trash/files/Disc.PNG"), png);
  // JPEG has no alpha band, so a transparent result can't take the place of photo.jpg. It goes
  // beside it as a PNG, and the source stays as it was.
  expectCutOut(dir / "photo (image.suffix.cutout).png");
  EXPECT_EQ(bytesOf(dir / "photo.jpg"), jpeg);
  // The JPEG was passed first, but the outputs follow the sorted order, so Disc.PNG leads.
  EXPECT_EQ(outcome.result.outputURLs,
            (std::vector<FileURL>{url(dir / "Disc.PNG"), url(dir / "photo (image.suffix.cutout).png")}));
  // One replaced source is enough for the "overwritten" detail, while the count of 2 covers both
  // files.
  EXPECT_EQ(outcome.feedback,
            ActionFeedback::success("feedback.backgroundRemoved", 2, std::string("feedback.detail.overwritten")));
  EXPECT_TRUE(testing::scratchItems(dir.path()).empty());

  // Without a PNG source nothing is overwritten and the detail says nothing.
  fs::remove(dir / "Disc.PNG");
  // The first run's "photo (image.suffix.cutout).png" is still in the folder, so keepBoth has to
  // move on to the number 2.
  const ActionOutcome jpegOnly =
      run({dir / "photo.jpg"}, doubles.context(ConflictPolicy::keepBoth, OutputPolicy::overwrite));
  EXPECT_EQ(jpegOnly.result.outputURLs, std::vector<FileURL>{url(dir / "photo (image.suffix.cutout) 2.png")});
  EXPECT_EQ(jpegOnly.feedback, ActionFeedback::success("feedback.backgroundRemoved", 1));
}

TEST_F(RemoveBackgroundExecutorTest, aNameThatIsNotUTF8KeepsItsBytesInTheOutputName) {
  const std::string name = "caf\xe9";
  testing::writeDisc(dir / (name + ".jpg"), kWidth, kHeight);
  const ActionOutcome outcome =
      run({dir / (name + ".jpg")}, doubles.context(ConflictPolicy::ask, OutputPolicy::keepBoth));
  // The expected name is built from the same raw bytes. An output name with 0xE9 replaced or
  // re-encoded would not match it.
  EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{url(dir / (name + " (image.suffix.cutout).png"))});
  expectCutOut(dir / (name + " (image.suffix.cutout).png"));
}

TEST_F(RemoveBackgroundExecutorTest, aTrashThatFailsLeavesTheSourceAndNoScratch) {
  testing::writeDisc(dir / "disc.png", kWidth, kHeight);
  const std::string png = bytesOf(dir / "disc.png");
  // The test works on its own ExecutionContext and swaps just the trash function; the rest stays
  // as the doubles supply it.
  ExecutionContext context = doubles.context(ConflictPolicy::ask, OutputPolicy::overwrite);
  context.trash = [](const FileURL&, const FileURL&) -> std::optional<FileURL> {
    // The error code decides the text: read_only_file_system becomes "file.problem.readOnly" in
    // the reason below.
    throw std::system_error(std::make_error_code(std::errc::read_only_file_system), "trash");
  };

  const ActionOutcome outcome = run({dir / "disc.png"}, context);

  EXPECT_EQ(bytesOf(dir / "disc.png"), png);
  // The folder holds one name, so the finished cut-out was left neither beside the source nor
  // under a temporary name.
  EXPECT_EQ(testing::namesIn(dir.path()), std::set<std::string>{"disc.png"});
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  const std::string reason = "error.image %@ %@(disc.png, file.problem.readOnly)";
  EXPECT_EQ(outcome.result.failures[0].reason, reason);
  // When the single input fails, the notice is that file's own reason and not a partial count.
  EXPECT_EQ(outcome.feedback, ActionFeedback::error(reason));
}

TEST_F(RemoveBackgroundExecutorTest, takenNamesAreNumberedSkippedOrCancelled) {
  testing::writeDisc(dir / "a.png", kWidth, kHeight);
  testing::writeDisc(dir / "b.png", kWidth, kHeight);
  const std::vector<fs::path> sources = {dir / "a.png", dir / "b.png"};
  // This first run takes the plain names, so each later run in this test meets a conflict for both
  // sources.
  run(sources, doubles.context(ConflictPolicy::keepBoth, OutputPolicy::keepBoth));

  // Keep both: the next free number.
  const ActionOutcome numbered = run(sources, doubles.context(ConflictPolicy::keepBoth, OutputPolicy::keepBoth));
  EXPECT_EQ(numbered.result.outputURLs, (std::vector<FileURL>{url(dir / "a (image.suffix.cutout) 2.png"),
                                                              url(dir / "b (image.suffix.cutout) 2.png")}));

  // Skip for all: nothing written, nothing revealed, a success counting 0.
  testing::TestContext skipping;
  // The true makes the answer hold for the remaining conflicts too, so one question settles both
  // files.
  skipping.conflicts =
      std::make_shared<testing::ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{ConflictDecision::skip, true}});
  const ActionOutcome skipped = run(sources, skipping.context(ConflictPolicy::ask, OutputPolicy::keepBoth));
  EXPECT_EQ(skipping.conflicts->asked.size(), 1u);
  EXPECT_TRUE(skipped.result.succeeded.empty());
  EXPECT_TRUE(skipped.result.outputURLs.empty());
  // A skipped file is neither a success nor a failure, and a run made up of skips still ends as a
  // success.
  EXPECT_EQ(skipped.feedback, ActionFeedback::success("feedback.backgroundRemoved", 0));
  EXPECT_TRUE(skipping.workspace->calls().empty());

  // Cancel: the request ends after that input's progress.
  testing::TestContext cancelling;
  // No answer is scripted for this context, and the request ends as cancelled at its first
  // conflict.
  EXPECT_EQ(testing::errorOf([&] { run(sources, cancelling.context(ConflictPolicy::ask, OutputPolicy::keepBoth)); }),
            ExecutionError::cancelled());
  // The cancelled input is still counted as 1 of 2; the second picture is never reached.
  EXPECT_EQ(cancelling.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}}));
  // Two sources, two plain cut-outs and two numbered ones. The skipped and the cancelled run added
  // nothing.
  EXPECT_EQ(testing::namesIn(dir.path()).size(), 6u);
}

TEST_F(RemoveBackgroundExecutorTest, anUnansweredOutputModeQuestionOrAStopWritesNothing) {
  testing::writeDisc(dir / "disc.png", kWidth, kHeight);
  EXPECT_EQ(testing::errorOf([&] { run({dir / "disc.png"}, doubles.context(ConflictPolicy::ask, OutputPolicy::ask)); }),
            ExecutionError::cancelled());
  // The question carries the number of files and their kind.
  EXPECT_EQ(doubles.panels->asked(), std::vector<std::string>{"outputMode 1 images"});

  std::stop_source stop;
  // The stop is requested before the call, so the result doesn't depend on timing.
  stop.request_stop();
  // A stop through the token surfaces as CancellationError, while a question left without an
  // answer gives ExecutionError::cancelled. Callers have to handle both.
  EXPECT_THROW(executor.execute(imageRequest("image.removeBackground", {dir / "disc.png"}),
                                doubles.context(ConflictPolicy::ask, OutputPolicy::keepBoth), stop.get_token()),
               CancellationError);
  EXPECT_EQ(testing::namesIn(dir.path()), std::set<std::string>{"disc.png"});
  EXPECT_EQ(testing::errorOf([&] { run({}, doubles.context()); }), ExecutionError::noInput());
}

}  // namespace
}  // namespace palvex
