/*
 * Checks that text and pictures are cut down to a byte budget before they go into a request. The
 * text test calls limitText directly, and the shrink loop is driven by a fake encoder, so its
 * sequence of sizes and qualities can be compared without a real picture. The remaining tests
 * write picture files or build pixels in memory, pass them through the limiter and decode the JPEG
 * that comes back. Refusals are told apart by the case of the thrown error and, for a picture that
 * cannot fit, by the byte count it carries.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "PictureFixtures.hpp"
#include "helpers/AIFixtures.hpp"
#include "palvex/ai/content/PayloadLimiter.hpp"
#include "palvex/media/ImageServiceError.hpp"
#include "palvex/media/JPEGPreview.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

TEST(PayloadLimiterTest, TextIsCutToWholeCharactersWithinTheBudget) {
  // Three code points of four bytes and two joiners of three bytes: 3 * 4 + 2 * 3 = 18.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, 18 bytes
  struct Row {
    std::string text;
    std::int64_t budget;
    std::string expected;
  };
  const Row rows[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"ab\u00E9", 3, "ab"},  // a two-byte letter straddling the budget goes whole
      {"ab\u00E9", 4, "ab\u00E9"},
      {"e\u0301x", 2, ""},            // a letter and its combining accent are one character
      {"a" + family + "b", 18, "a"},  // the emoji sequence never splits
      {"a" + family + "b", 19, "a" + family},
      {"abc", 0, ""},
      {"abc", -5, ""},
      {"", 10, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text + " / " + std::to_string(row.budget));
    EXPECT_EQ(PayloadLimiter::limitText(row.text, row.budget), row.expected);
  }
}

TEST(PayloadLimiterTest, ShrinkLoopLowersQualityThenSizeAndStopsAfterSevenEncodings) {
  using Step = std::pair<std::int64_t, double>;
  struct Row {
    const char* name;
    std::int64_t pixelSize;
    double quality;
    std::int64_t budget;
    std::vector<std::size_t> sizes;  // bytes of each successive encoding
    std::vector<Step> expectedSteps;
    std::int64_t refusedBytes;  // 0: fits
  };
  // Quality drops by 0.15 until it reaches 0.3. After that it stays put and the side shrinks to
  // three quarters each time: 1024, 768, 576, 432, 324.
  const std::vector<Step> standardSteps{{1024, 0.6}, {1024, 0.45}, {1024, 0.3}, {768, 0.3},
                                        {576, 0.3},  {432, 0.3},   {324, 0.3}};
  // An encoding exactly as large as the budget fits. From 0.35 another drop would give 0.2, under
  // the 0.3 floor, so the quality is kept and the side shrinks instead. From 300 pixels three
  // quarters would be 225, so the side is held at 256 and the same encoding is repeated until the
  // seventh.
  const Row rows[] = {
      {"first encoding fits", 1024, 0.6, 100, {100}, {{1024, 0.6}}, 0},
      {"fits at the fourth",
       1024,
       0.6,
       100,
       {500, 400, 300, 100},
       {standardSteps.begin(), standardSteps.begin() + 4},
       0},
      {"never fits: seventh size reported", 1024, 0.6, 100, {900, 800, 700, 600, 500, 400, 300}, standardSteps, 300},
      {"quality at the floor shrinks at once",
       1024,
       0.35,
       10,
       {50, 40, 10},
       {{1024, 0.35}, {768, 0.35}, {576, 0.35}},
       0},
      {"never below 256 pixels",
       300,
       0.3,
       10,
       {50, 40, 30, 20, 15, 12, 11},
       {{300, 0.3}, {256, 0.3}, {256, 0.3}, {256, 0.3}, {256, 0.3}, {256, 0.3}, {256, 0.3}},
       11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Step> steps;
    // Records the step first, so steps.size() - 1 is the index of the current call. at() throws if
    // the loop asks for more encodings than the row lists, which fails the test.
    const PayloadLimiter::Encoder encode = [&](std::int64_t size, double quality) {
      steps.emplace_back(size, quality);
      return Bytes(row.sizes.at(steps.size() - 1), 0xAB);
    };
    if (row.refusedBytes == 0) {
      const AIRequest::Attachment attachment =
          PayloadLimiter::shrinkToFit(encode, row.pixelSize, row.quality, row.budget);
      EXPECT_EQ(attachment.mimeType, "image/jpeg");
      EXPECT_EQ(attachment.data.size(), row.sizes.at(steps.size() - 1));
    } else {
      try {
        PayloadLimiter::shrinkToFit(encode, row.pixelSize, row.quality, row.budget);
        ADD_FAILURE() << "a picture over its budget was accepted";
      } catch (const PayloadLimiterError& error) {
        EXPECT_EQ(error, PayloadLimiterError::cannotFit(row.refusedBytes));
        EXPECT_EQ(std::string(error.what()), "The preview could not be reduced below the size limit (" +
                                                 std::to_string(row.refusedBytes) + " bytes).");
      }
    }
    // Fatal on a mismatch, because the loop below uses one index for both vectors.
    ASSERT_EQ(steps.size(), row.expectedSteps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i].first, row.expectedSteps[i].first) << "encoding " << i + 1;
      EXPECT_NEAR(steps[i].second, row.expectedSteps[i].second, 1e-9) << "encoding " << i + 1;
    }
  }
}

TEST(PayloadLimiterTest, FileThumbnailsAreUprightBoundedOpaqueAndBare) {
  testing::TempDir dir;
  struct Row {
    const char* name;
    std::string file;
    testing::PictureSpec spec;
    int width;
    int height;
  };
  testing::PictureSpec large;
  // 1500 * 1024 / 2000 = 768 gives the expected height. The location, camera and colour profile
  // data give the metadata check something to find if it were carried over.
  large.width = 2000, large.height = 1500, large.gps = true, large.camera = true, large.icc = true;
  testing::PictureSpec turned;
  // Orientation 6 calls for a quarter turn, which swaps the sides, so the row expects a picture
  // taller than it is wide.
  turned.orientation = 6;
  testing::PictureSpec clear;
  // JPEG has no alpha channel, so a transparent picture has to be flattened onto a background; the
  // brightness check below shows that the background is white.
  clear.width = 40, clear.height = 30, clear.redLeftBand = false, clear.alpha = true;
  const Row rows[] = {
      {"large photo shrinks to 1024", "large.jpg", large, 1024, 768},
      {"orientation tag applied", "turned.jpg", turned, 48, 64},
      {"small picture is not enlarged", "clear.png", clear, 40, 30},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = dir / row.file;
    testing::writePicture(file, row.spec);
    const AIRequest::Attachment attachment =
        PayloadLimiter::attachment(FileURL::path(file.string()), 1024, 0.6, 400000);
    EXPECT_EQ(attachment.mimeType, "image/jpeg");
    EXPECT_LE(attachment.data.size(), 400000u);
    EXPECT_FALSE(aitest::hasMetadataBlock(attachment.data));
    const aitest::DecodedJPEG decoded = aitest::decodeJPEG(attachment.data);
    EXPECT_EQ(decoded.width, row.width);
    EXPECT_EQ(decoded.height, row.height);
    if (row.spec.alpha) {
      // Half-transparent mid grey on white reads lighter than the grey itself.
      EXPECT_GT(decoded.centreBrightness, 170);
    }
  }
}

TEST(PayloadLimiterTest, PicturesAreRedrawnOnlyAboveThePixelSize) {
  struct Row {
    int width;
    int height;
    int expectedWidth;
    int expectedHeight;
  };
  // The longer side is brought to 1024 and the other is scaled and rounded: 300 * 1024 / 2000 =
  // 153.6 becomes 154. For 10000 by 3 the short side works out at 0.3 and is held at 1.
  const Row rows[] = {
      {1024, 10, 1024, 10},
      {1025, 10, 1024, 10},
      {10000, 3, 1024, 1},  // never a side of 0
      {300, 2000, 154, 1024},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
    Picture picture;
    picture.width = row.width;
    picture.height = row.height;
    // Three bytes per pixel. A flat fill compresses well, so the byte budget should not shrink the
    // picture further and disturb the expected sides.
    picture.pixels.assign(static_cast<std::size_t>(row.width) * row.height * 3, 200);
    const AIRequest::Attachment attachment = PayloadLimiter::imageAttachment(picture, PayloadLimits::standard);
    const aitest::DecodedJPEG decoded = aitest::decodeJPEG(attachment.data);
    EXPECT_EQ(decoded.width, row.expectedWidth);
    EXPECT_EQ(decoded.height, row.expectedHeight);
  }
}

TEST(PayloadLimiterTest, UnreadableAndOversizedPicturesAreRefused) {
  testing::TempDir dir;
  const fs::path text = dir / "not-a-picture.jpg";
  std::ofstream(text) << "just words";
  // The inner catch checks which case was thrown and rethrows, so that EXPECT_THROW can still
  // check the type.
  EXPECT_THROW(
      try {
        PayloadLimiter::imageAttachment(FileURL::path(text.string()), PayloadLimits::standard);
      } catch (const PayloadLimiterError& error) {
        EXPECT_EQ(error, PayloadLimiterError::unreadableImage());
        throw;
      },
      PayloadLimiterError);

  const fs::path noise = dir / "noise.png";
  // Noise compresses badly, so even the smallest step stays above 1000 bytes.
  aitest::writeNoisePicture(noise, 1200, 900);
  try {
    PayloadLimiter::attachment(FileURL::path(noise.string()), 1024, 0.6, 1000);
    ADD_FAILURE() << "a noisy picture fit in 1000 bytes";
  } catch (const PayloadLimiterError& error) {
    EXPECT_EQ(error.errorCase(), PayloadLimiterError::Case::cannotFit);
    // The number is the last encoding's size (324 pixels at quality 0.3), not the budget.
    EXPECT_GT(error.bytes(), 1000);
    // Encodes the file again at the last step of the loop; the sizes match only if encoding the
    // same input twice gives the same number of bytes.
    EXPECT_EQ(error.bytes(),
              static_cast<std::int64_t>(ImageService::jpegPreview(FileURL::path(noise.string()), 324, 0.3).size()));
  }
}

}  // namespace
}  // namespace palvex
