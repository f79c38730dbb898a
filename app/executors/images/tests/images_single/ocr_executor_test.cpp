// Text recognition of one picture: the clipboard, the result panel and the
// notice for a picture with three lines of text, for a blank one, and for a
// file that is no picture.

#include "palvex/executors/images/OCRExecutor.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "PictureFixtures.hpp"
#include "helpers/ImageRequests.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/ImageServiceError.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

using testing::imageRequest;
using testing::url;

class OCRExecutorTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TempDir dir;
  // Hands the executor its context and records clipboard texts and panels, which pile up over all
  // calls within one test.
  testing::TestContext doubles;
  const OCRExecutor executor;
  // Keeps texts as keys with their arguments, hence expected titles such as "ocr.result.title
  // %@(page.png)".
  L10n::ScopedTestMode keys;
};

TEST_F(OCRExecutorTest, threeLinesGoToTheClipboardBeforeThePanelAndAreCounted) {
  testing::writeTextLine(dir / "first.png", "Quarterly report");
  testing::writeTextLine(dir / "second.png", "Revenue grew 12 percent");
  testing::writeTextLine(dir / "third.png", "Costs fell sharply");
  testing::composePictures(dir / "page.png", {dir / "first.png", dir / "second.png", dir / "third.png"}, true);
  // Joined by newlines with none at the end; this same string is expected on the clipboard, as the
  // panel's copy text and in the warnings.
  const std::string text = "Quarterly report\nRevenue grew 12 percent\nCosts fell sharply";

  // A second picture in the request is not read.
  const ActionRequest request = imageRequest("image.ocr", {dir / "page.png", dir / "first.png"});
  const ActionOutcome outcome = executor.execute(request, doubles.context(), {});

  // Comparing the whole list also proves there was a single clipboard write, not one per line.
  EXPECT_EQ(doubles.pasteboard->texts(), std::vector<std::string>{text});
  const auto results = doubles.panels->results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].title, "ocr.result.title %@(page.png)");
  EXPECT_EQ(results[0].lines,
            (std::vector<std::string>{"Quarterly report", "Revenue grew 12 percent", "Costs fell sharply"}));
  EXPECT_EQ(results[0].copyText, text);
  EXPECT_EQ(results[0].openURL, std::nullopt);

  EXPECT_EQ(outcome.result.requestID, request.id);
  EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{url(dir / "page.png")});
  EXPECT_TRUE(outcome.result.failures.empty());
  EXPECT_TRUE(outcome.result.outputURLs.empty());
  // The outcome carries the text as one warning entry with its newlines inside, although nothing
  // went wrong.
  EXPECT_EQ(outcome.result.warnings, std::vector<std::string>{text});
  // The 3 counts recognised lines, not pictures: the request named two files and one was read.
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.textCopied %lld", 3));
}

TEST_F(OCRExecutorTest, aBlankPictureShowsTheEmptyLineAndLeavesTheClipboardAlone) {
  testing::writeDisc(dir / "blank.png", 200, 100, false);

  const ActionOutcome outcome = executor.execute(imageRequest("image.ocr", {dir / "blank.png"}), doubles.context(), {});

  EXPECT_TRUE(doubles.pasteboard->texts().empty());
  const auto results = doubles.panels->results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].title, "ocr.result.title %@(blank.png)");
  // The panel still opens, with a placeholder line; it has no copy text, so the placeholder is not
  // offered as if it were recognised.
  EXPECT_EQ(results[0].lines, std::vector<std::string>{"ocr.result.empty"});
  EXPECT_EQ(results[0].copyText, std::nullopt);
  // Finding no text is still a success for the picture; what is missing is the warning entry and
  // the feedback.
  EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{url(dir / "blank.png")});
  EXPECT_TRUE(outcome.result.warnings.empty());
  EXPECT_EQ(outcome.feedback, std::nullopt);
}

TEST_F(OCRExecutorTest, aFileThatIsNoPictureEndsTheRequestWithTheServiceError) {
  std::ofstream(dir / "notes.png") << "not a picture";
  // The inner catch checks which error it is, then rethrows so that EXPECT_THROW can check the
  // type; without the rethrow the outer check would fail.
  EXPECT_THROW(
      {
        try {
          executor.execute(imageRequest("image.ocr", {dir / "notes.png"}), doubles.context(), {});
        } catch (const ImageServiceError& error) {
          EXPECT_EQ(error, ImageServiceError::unreadable(url(dir / "notes.png")));
          throw;
        }
      },
      ImageServiceError);
  EXPECT_TRUE(doubles.panels->results().empty());
  EXPECT_TRUE(doubles.pasteboard->texts().empty());

  // An empty request ends with an ExecutionError, a different type from the ImageServiceError
  // above.
  EXPECT_EQ(testing::errorOf([&] { executor.execute(imageRequest("image.ocr", {}), doubles.context(), {}); }),
            ExecutionError::noInput());

  // A stopped request reads nothing.
  testing::writeTextLine(dir / "line.png", "Hello");
  // The stop is requested before the call, so the token is already stopped on entry; the picture
  // is a readable one, so the exception cannot come from a bad file.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(executor.execute(imageRequest("image.ocr", {dir / "line.png"}), doubles.context(), stop.get_token()),
               CancellationError);
  EXPECT_TRUE(doubles.panels->results().empty());
}

}  // namespace
}  // namespace palvex
