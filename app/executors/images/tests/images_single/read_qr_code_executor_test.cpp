// Reading the codes of one picture: what reaches the clipboard, the result
// panel and its link, and the notice, for a web address, a mail link and two
// codes; a picture without codes and a file that is no picture end the
// request with the image error and copy nothing.

#include "palvex/executors/images/ReadQRCodeExecutor.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "PictureFixtures.hpp"
#include "helpers/ImageRequests.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::imageRequest;
using testing::url;

// Each test gets its own home and temporary folder, writes its pictures there and hands them to
// the one const executor. The recording doubles are not members: a test makes its own TestContext,
// so it decides which calls share one set of recordings.
class ReadQRCodeExecutorTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TempDir dir;
  const ReadQRCodeExecutor executor;
};

TEST_F(ReadQRCodeExecutorTest, copiesEveryPayloadAndLinksOnlyAFirstWebAddress) {
  // In test mode a localised text comes back as its key with the arguments in parentheses, such as
  // "qr.result.title %@(web.png)", so the checks below don't depend on a language.
  L10n::ScopedTestMode keys;
  testing::writeQRCode(dir / "web.png", "https://example.org/menu?table=4");
  testing::writeQRCode(dir / "mail.png", "mailto:orders@example.org");
  testing::writeQRCode(dir / "note.png", "Table 4");
  // Stacked, so the plain text is read first and the address second.
  testing::composePictures(dir / "two.png", {dir / "note.png", dir / "web.png"}, true);
  // A name that is not UTF-8.
  const fs::path oddName = dir / std::string("caf\xe9.png");
  // The copy holds the same code as web.png, so a difference in this case can only come from the
  // byte 0xE9 in the name, which is not valid UTF-8 before a dot.
  fs::copy_file(dir / "web.png", oddName);

  struct Case {
    fs::path picture;
    std::vector<std::string> payloads;
    std::optional<std::string> link;
  };
  // The link depends on the first payload alone. mail.png starts with a mail link and two.png with
  // plain text, so neither gets a link, although the second code of two.png is a web address.
  const std::vector<Case> cases = {
      {dir / "web.png", {"https://example.org/menu?table=4"}, "https://example.org/menu?table=4"},
      {dir / "mail.png", {"mailto:orders@example.org"}, std::nullopt},
      {dir / "two.png", {"Table 4", "https://example.org/menu?table=4"}, std::nullopt},
      {oddName, {"https://example.org/menu?table=4"}, "https://example.org/menu?table=4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture.filename().string());
    // Fresh doubles for each case: the checks below compare whole lists, which would also hold the
    // entries of earlier cases if the doubles were shared.
    testing::TestContext doubles;
    // Only the first picture of the request is read.
    const ActionRequest request = imageRequest("image.readQRCode", {c.picture, dir / "mail.png"});
    const ActionOutcome outcome = executor.execute(request, doubles.context(), {});

    std::string joined = c.payloads[0];
    for (std::size_t i = 1; i < c.payloads.size(); ++i) joined += "\n" + c.payloads[i];
    EXPECT_EQ(doubles.pasteboard->texts(), std::vector<std::string>{joined});
    const auto results = doubles.panels->results();
    // An ASSERT, because results[0] below must exist.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].title, "qr.result.title %@(" + c.picture.filename().string() + ")");
    EXPECT_EQ(results[0].lines, c.payloads);
    EXPECT_EQ(results[0].copyText, joined);
    EXPECT_EQ(results[0].openURL, c.link);

    EXPECT_EQ(outcome.result.requestID, request.id);
    // mail.png was part of the request too, but only the picture that was read counts as
    // succeeded.
    EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{url(c.picture)});
    EXPECT_TRUE(outcome.result.failures.empty());
    EXPECT_TRUE(outcome.result.outputURLs.empty());
    EXPECT_TRUE(outcome.result.warnings.empty());
    // The notice counts codes, not pictures: two.png is one file and gives 2.
    EXPECT_EQ(outcome.feedback,
              ActionFeedback::success("feedback.qrCopied %lld", static_cast<std::int64_t>(c.payloads.size())));
  }
}

TEST_F(ReadQRCodeExecutorTest, aPictureWithoutCodesOrNoPictureEndsTheRequestAndCopiesNothing) {
  testing::writeDisc(dir / "blank.png", 200, 100, false);
  // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
  // the file is closed before the executor opens it.
  std::ofstream(dir / "noise.jpg") << "these bytes are no picture";

  testing::TestContext doubles;
  const auto blank = testing::errorOf(
      [&] { executor.execute(imageRequest("image.readQRCode", {dir / "blank.png"}), doubles.context(), {}); });
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->errorCase(), ExecutionError::Case::imageFailed);
  // Test mode is off in this test, so this is the real message. Only the part that names the cause
  // and the file is compared.
  EXPECT_NE(blank->errorDescription().find("No QR code or barcode was found in blank.png."), std::string::npos)
      << blank->errorDescription();

  const auto noise = testing::errorOf(
      [&] { executor.execute(imageRequest("image.readQRCode", {dir / "noise.jpg"}), doubles.context(), {}); });
  ASSERT_TRUE(noise);
  EXPECT_EQ(noise->errorCase(), ExecutionError::Case::imageFailed);
  EXPECT_NE(noise->errorDescription().find("noise.jpg"), std::string::npos);

  // An empty request has an error of its own, noInput, and not the image error of the two files
  // above.
  EXPECT_EQ(testing::errorOf([&] { executor.execute(imageRequest("image.readQRCode", {}), doubles.context(), {}); }),
            ExecutionError::noInput());
  // One set of doubles served all three calls, so these two checks cover the blank picture, the
  // noise and the empty request together.
  EXPECT_TRUE(doubles.pasteboard->texts().empty());
  EXPECT_TRUE(doubles.panels->results().empty());
}

}  // namespace
}  // namespace palvex
