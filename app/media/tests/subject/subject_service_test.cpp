/*
 * Runs background removal and QR reading on small pictures written into a temporary directory,
 * then checks the files and values that come back. Removal is judged from the written file: its
 * loader, size and the alpha of chosen pixels. A picture that cannot be read is expected as
 * ImageServiceError, while a readable one without a subject or code is expected as
 * SubjectServiceError. The web address rules need no picture, so that test builds Barcode values
 * directly.
 */
#include "palvex/media/SubjectService.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "PictureFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/ImageServiceError.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::loadPicture;
using testing::pixelAt;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

TEST(SubjectService, keepsTheSubjectAtFullSizeOnATransparentGround) {
  testing::TempDir dir;
  testing::writeDisc(dir / "disc.png", 600, 400);
  // Stored turned, tagged 6: shown 400 x 600 with the disc in the upper part.
  testing::writeDisc(dir / "sideways.jpg", 600, 400, true, 6);
  struct Case {
    const char* source;
    const char* destination;
    int width, height;
    int insideX, insideY;  // in the disc
  };
  const Case cases[] = {
      {"disc.png", "disc-cut.png", 600, 400, 200, 200},
      {"sideways.jpg", "sideways-cut.png", 400, 600, 200, 200},
      // The extension does not change what is written.
      {"disc.png", "named-like-a.jpg", 600, 400, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    SubjectService::removeBackground(url(dir / c.source), url(dir / c.destination));
    const auto written = loadPicture(dir / c.destination);
    // The loader is found from the file's content, so the case named .jpg must still report PNG,
    // the format that can carry the fourth, alpha band.
    EXPECT_EQ(written.loader, "pngload");
    EXPECT_EQ(written.width, c.width);
    EXPECT_EQ(written.height, c.height);
    EXPECT_EQ(written.bands, 4);
    EXPECT_EQ(pixelAt(dir / c.destination, c.insideX, c.insideY).a, 255);
    EXPECT_EQ(pixelAt(dir / c.destination, 5, 5).a, 0);
    EXPECT_EQ(pixelAt(dir / c.destination, c.width - 5, c.height - 5).a, 0);
  }
  // The whole disc and nothing else: its edge is sharp in a PNG.
  EXPECT_EQ(pixelAt(dir / "disc-cut.png", 200, 105).a, 255);
  EXPECT_EQ(pixelAt(dir / "disc-cut.png", 200, 95).a, 0);
  EXPECT_EQ(pixelAt(dir / "disc-cut.png", 295, 200).a, 255);
  EXPECT_EQ(pixelAt(dir / "disc-cut.png", 305, 200).a, 0);
  EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
}

TEST(SubjectService, keepsEverySubject) {
  testing::TempDir dir;
  testing::writeDisc(dir / "left.png", 300, 400);
  testing::writeDisc(dir / "right.png", 300, 400);
  testing::composePictures(dir / "pair.png", {dir / "left.png", dir / "right.png"}, false);
  SubjectService::removeBackground(url(dir / "pair.png"), url(dir / "pair-cut.png"));
  EXPECT_EQ(pixelAt(dir / "pair-cut.png", 100, 200).a, 255);
  // The right picture starts at x = 300, so its disc is probed at 300 + 100 = 400; x = 250 below
  // lies between the two discs and must be clear.
  EXPECT_EQ(pixelAt(dir / "pair-cut.png", 400, 200).a, 255);
  EXPECT_EQ(pixelAt(dir / "pair-cut.png", 250, 200).a, 0);
}

TEST(SubjectService, removeBackgroundFailures) {
  // In test mode a message shows its key followed by its arguments in brackets, so the
  // expectations below don't depend on any translation.
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  testing::writeDisc(dir / "plain.png", 300, 200, false);
  testing::writeDisc(dir / "disc.png", 300, 200);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // service reads it.
  std::ofstream(dir / "notes.jpg") << "not a picture";
  const std::string disc = testing::readFile(dir / "disc.png");

  // Turns each outcome into text: a success gives "written", which matches no expected message,
  // and an exception of another type escapes and fails the test.
  const auto failure = [&](const fs::path& source, const fs::path& destination) -> std::string {
    try {
      SubjectService::removeBackground(url(source), url(destination));
    } catch (const SubjectServiceError& error) {
      return error.what();
    } catch (const ImageServiceError& error) {
      return error.what();
    }
    return "written";
  };
  EXPECT_EQ(failure(dir / "plain.png", dir / "out.png"), "subject.error.noSubject %@(plain.png)");
  EXPECT_EQ(failure(dir / "notes.jpg", dir / "out.png"), "image.error.unreadable %@(notes.jpg)");
  EXPECT_EQ(failure(dir / "disc.png", dir / "missing" / "out.png"), "image.error.encodeFailed %@(out.png)");
  // The reason is itself a message, passed as the second argument after the file name.
  EXPECT_EQ(failure(dir / "disc.png", dir / "disc.png"),
            "image.error.writeFailed %@ %@(disc.png, image.error.destinationIsSource)");
  EXPECT_FALSE(fs::exists(dir / "out.png"));
  // The refused in-place removal must leave the source byte for byte as it was.
  EXPECT_EQ(testing::readFile(dir / "disc.png"), disc);
  EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
}

TEST(SubjectService, detectsCodesTopmostFirst) {
  testing::TempDir dir;
  testing::writeQRCode(dir / "site.png", "https://example.com/menu");
  testing::writeQRCode(dir / "note.png", "Table 12, by the window");
  testing::composePictures(dir / "both.png", {dir / "note.png", dir / "site.png"}, true);
  // Stored sideways with a tag: read upright.
  testing::writeDisc(dir / "nothing.png", 300, 200);

  const auto codes = SubjectService::detectBarcodes(url(dir / "both.png"));
  // Must stop the test on a wrong count, since the lines below index both elements.
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0], (SubjectService::Barcode{"Table 12, by the window", "QR"}));
  EXPECT_EQ(codes[1], (SubjectService::Barcode{"https://example.com/menu", "QR"}));
  EXPECT_EQ(codes[1].url(), "https://example.com/menu");
  EXPECT_EQ(codes[0].url(), std::nullopt);

  L10n::ScopedTestMode keys;
  try {
    SubjectService::detectBarcodes(url(dir / "nothing.png"));
    // Without this, a call that returned normally would skip the catch block and pass unnoticed.
    ADD_FAILURE() << "found a code";
  } catch (const SubjectServiceError& error) {
    EXPECT_EQ(error, SubjectServiceError::noBarcode(url(dir / "nothing.png")));
    EXPECT_STREQ(error.what(), "subject.error.noBarcode %@(nothing.png)");
  }
  EXPECT_THROW(SubjectService::detectBarcodes(url(dir / "missing.png")), ImageServiceError);
}

TEST(SubjectService, onlyWebAddressesAreURLs) {
  struct Case {
    const char* payload;
    bool isURL;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c#d", true},
      {"HTTP://EXAMPLE.COM", true},
      {"http://example.com/%41", true},
      {"mailto:someone@example.com", false},
      {"tel:+4912345", false},
      {"ftp://example.com/file", false},
      {"plain words", false},
      {"example.com", false},
      {"https://exa mple.com", false},
      {"https://example.com/%zz", false},
      {"javascript:alert(1)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const SubjectService::Barcode code{c.payload, "QR"};
    EXPECT_EQ(code.url().has_value(), c.isURL);
    if (c.isURL) {
      EXPECT_EQ(code.url(), c.payload);
    }
  }
}

}  // namespace
}  // namespace palvex
