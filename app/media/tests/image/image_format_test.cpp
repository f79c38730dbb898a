/*
 * Fixes the behaviour of the value types behind the image code without opening a picture: the
 * names and properties of ImageFormat, the size arithmetic of ResizeRule and the texts and
 * equality of ImageServiceError. Formats and sizes run from tables. The error texts are compared
 * in full English, because these tests do not switch L10n to its test mode.
 */
#include <gtest/gtest.h>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/ImageFormat.hpp"
#include "palvex/media/ImageServiceError.hpp"
#include "palvex/media/ResizeRule.hpp"

namespace palvex {
namespace {

TEST(ImageFormat, namesExtensionsAndQuality) {
  struct Case {
    ImageFormat format;
    const char* raw;
    const char* extension;
    const char* mime;
    bool lossy;
  };
  // The rows must stand in the order of allImageFormats, since the loop compares the two by index.
  const Case cases[] = {
      {ImageFormat::jpeg, "jpeg", "jpg", "image/jpeg", true},  {ImageFormat::png, "png", "png", "image/png", false},
      {ImageFormat::heic, "heic", "heic", "image/heic", true}, {ImageFormat::tiff, "tiff", "tiff", "image/tiff", false},
      {ImageFormat::avif, "avif", "avif", "image/avif", true}, {ImageFormat::webp, "webp", "webp", "image/webp", true},
  };
  // This has to end the test on a mismatch: the loop below runs over the table and would index
  // past the end of a shorter allImageFormats.
  ASSERT_EQ(std::size(cases), allImageFormats.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(allImageFormats[i], c.format);
    EXPECT_EQ(rawValue(c.format), c.raw);
    EXPECT_EQ(imageFormatFromRawValue(c.raw), c.format);
    EXPECT_EQ(fileExtension(c.format), c.extension);
    EXPECT_EQ(mimeType(c.format), c.mime);
    EXPECT_EQ(supportsLossyQuality(c.format), c.lossy);
    // The build machine and CI install every encoder.
    EXPECT_TRUE(isEncodable(c.format));
  }
  // Raw names match exactly. Capitals are refused, and so is the extension "jpg", because the raw
  // name of that format is "jpeg".
  EXPECT_EQ(imageFormatFromRawValue("JPEG"), std::nullopt);
  EXPECT_EQ(imageFormatFromRawValue("jpg"), std::nullopt);
}

TEST(ResizeRule, targetSizes) {
  struct Case {
    const char* name;
    ResizeRule spec;
    std::int64_t width, height;
    PixelDimensions expected;
  };
  // Worked numbers: maxWidth(1920) on 4000 x 3000 gives 3000 * 1920 / 4000 = 1440 for the height.
  // Fitting 4000 x 2000 into 1000 x 1000 has the factors 0.25 and 0.5, and the smaller one wins.
  // Half of 1001 x 501 is 500.5 x 250.5, which becomes 501 x 251; rounding to even would give 500
  // x 250. The factor 0.0001 turns 300 into 0.03, which is raised to 1.
  const Case cases[] = {
      {"maxWidth keeps a smaller picture", ResizeRule::maxWidth(1920), 1280, 720, {1280, 720}},
      {"maxWidth shrinks", ResizeRule::maxWidth(1920), 4000, 3000, {1920, 1440}},
      {"maxHeight shrinks", ResizeRule::maxHeight(1080), 4000, 3000, {1440, 1080}},
      {"halves round away from zero", ResizeRule::percent(0.5), 1001, 501, {501, 251}},
      {"percent enlarges", ResizeRule::percent(2.0), 300, 200, {600, 400}},
      {"a tiny factor gives at least one pixel", ResizeRule::percent(0.0001), 300, 200, {1, 1}},
      {"a factor that is no number gives one pixel", ResizeRule::percent(std::nan("")), 300, 200, {1, 1}},
      {"fit takes the tighter side", ResizeRule::fit(1000, 1000), 4000, 2000, {1000, 500}},
      {"fit never enlarges", ResizeRule::fit(1000, 1000), 400, 200, {400, 200}},
      {"half of a wide picture", ResizeRule::percent(0.5), 4000, 2000, {2000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.spec.targetSize(c.width, c.height), c.expected);
  }
  EXPECT_EQ(ResizeRule::fit(3, 4), ResizeRule::fit(3, 4));
  // Both hold the number 3, so equality has to take the kind of rule into account.
  EXPECT_NE(ResizeRule::maxWidth(3), ResizeRule::maxHeight(3));
}

TEST(ImageServiceError, describesEachCase) {
  // The texts below show the last part of this path and not its folders.
  const FileURL photo = FileURL::path("/home/u/Pictures/photo.jpg");
  EXPECT_STREQ(ImageServiceError::unreadable(photo).what(), "Cannot read image photo.jpg.");
  EXPECT_STREQ(ImageServiceError::unsupportedOutput(ImageFormat::webp).what(),
               "This computer cannot write WEBP images.");
  EXPECT_STREQ(ImageServiceError::encodeFailed(photo).what(), "Encoding photo.jpg failed.");
  // An empty FileURL still gives a complete sentence, with "/" in place of a name.
  EXPECT_STREQ(ImageServiceError::encodeFailed(FileURL()).what(), "Encoding / failed.");
  EXPECT_STREQ(ImageServiceError::writeFailed(photo, "No space left on device").what(),
               "Writing photo.jpg failed: No space left on device");
  EXPECT_EQ(ImageServiceError::unreadable(photo), ImageServiceError::unreadable(photo));
  // The same file with another kind of error is not equal. Tests that compare a caught error with
  // an expected one depend on this.
  EXPECT_FALSE(ImageServiceError::unreadable(photo) == ImageServiceError::encodeFailed(photo));
}

}  // namespace
}  // namespace palvex
