/*
 * Drives ImageService with picture files that the fixtures write into a temporary folder, then
 * reads the results back through the service and through the test helpers. The fixture pictures
 * have a red band along the stored left edge and are grey elsewhere, so a few pixels tell which
 * way a result was turned. Successful calls are judged by size, orientation, metadata and pixels.
 * Failing calls must throw ImageServiceError, and the tests of damaged sources and failed writes
 * also check that the source keeps its bytes and no scratch item remains.
 */
#include "palvex/media/ImageService.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "PictureFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::isGrey;
using testing::isRed;
using testing::loadPicture;
using testing::PictureSpec;
using testing::pixelAt;
using testing::writePicture;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

// Replaces whatever the file held. The explicit length lets zero bytes through, and the temporary
// stream closes at the end of the statement, so the file is complete when this returns.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A photo of 400 x 300 stored pixels, tagged to be turned a quarter clockwise
// (shown 300 x 400), with GPS, camera and a colour profile.
PictureSpec sidewaysPhoto() {
  PictureSpec spec;
  spec.width = 400;
  spec.height = 300;
  spec.orientation = 6;
  spec.gps = true;
  spec.camera = true;
  spec.icc = true;
  return spec;
}

TEST(ImageService, infoReadsHeaders) {
  testing::TempDir dir;
  writePicture(dir / "sideways.jpg", sidewaysPhoto());
  writePicture(dir / "plain.png");
  writePicture(dir / "plain.bmp");
  PictureSpec cameraOnly;
  cameraOnly.camera = true;
  writePicture(dir / "camera.jpg", cameraOnly);

  struct Case {
    const char* file;
    ImageInfo expected;
  };
  // Sizes are those of the upright picture: 400 x 300 stored with orientation 6 reads as 300 x
  // 400, while the tag is still reported as 6. A BMP has no such tag and reports 1.
  const Case cases[] = {
      {"sideways.jpg", {{300, 400}, "image/jpeg", true, true, true, 6}},
      {"plain.png", {{64, 48}, "image/png", false, false, false, 1}},
      {"plain.bmp", {{64, 48}, "image/bmp", false, false, false, 1}},
      // vips writes an EXIF block with its own technical entries into every JPEG.
      {"camera.jpg", {{64, 48}, "image/jpeg", false, true, true, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(ImageService::info(url(dir / c.file)), c.expected);
  }
}

TEST(ImageService, everyWrittenFormatReadsBackByItsBytes) {
  testing::TempDir dir;
  writePicture(dir / "source.png");
  for (ImageFormat format : allImageFormats) {
    SCOPED_TRACE(std::string(rawValue(format)));
    // A misleading extension: the bytes decide.
    const fs::path output = dir / ("written-" + std::string(rawValue(format)) + ".dat");
    // The same quality goes to every format, so the lossless ones must accept it too.
    ImageService::process(url(dir / "source.png"), url(output), format, std::nullopt, std::nullopt, 0.8, false);
    const ImageInfo info = ImageService::info(url(output));
    EXPECT_EQ(info.format, std::string(mimeType(format)));
    // The parentheses around the size keep the comma inside its braces from splitting the macro's
    // arguments.
    EXPECT_EQ(info.pixelSize, (ImageInfo::Size{64, 48}));
    const Picture picture = ImageService::uprightImage(url(output));
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(picture.height, 48);
  }
  // Checked once after the loop, so it covers the scratch items of all the formats.
  EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
}

TEST(ImageService, processTurnsThePhotoUprightAndResetsTheTag) {
  testing::TempDir dir;
  writePicture(dir / "sideways.jpg", sidewaysPhoto());
  for (ImageFormat format : {ImageFormat::jpeg, ImageFormat::png}) {
    SCOPED_TRACE(std::string(rawValue(format)));
    const fs::path output = dir / ("upright." + std::string(fileExtension(format)));
    ImageService::process(url(dir / "sideways.jpg"), url(output), format, std::nullopt, std::nullopt, std::nullopt,
                          false);
    // No quality was given above, so this also covers a JPEG written with the default one.
    const auto written = loadPicture(output);
    EXPECT_EQ(written.width, 300);
    EXPECT_EQ(written.height, 400);
    // No tag and tag 1 both mean that the pixels are shown as stored. If the old 6 stayed on the
    // turned pixels, a viewer would turn them a second time.
    EXPECT_TRUE(written.orientation == 0 || written.orientation == 1) << written.orientation;
    // The band along the stored left edge is now the top.
    EXPECT_TRUE(isRed(pixelAt(output, 150, 10)));
    // Grey well below the band shows that the red point is not just part of a red picture.
    EXPECT_TRUE(isGrey(pixelAt(output, 150, 300)));
    EXPECT_EQ(ImageService::info(url(output)).orientation, 1);
  }
}

// The order shows in the sizes. Turning 300 x 200 by a quarter gives 200 x 300, and maxWidth(100)
// then halves it to 100 x 150. Resizing first would give 100 x 67 and, once turned, 67 x 100.
TEST(ImageService, turnsComeBeforeTheResize) {
  testing::TempDir dir;
  PictureSpec spec;
  spec.width = 300;
  spec.height = 200;
  writePicture(dir / "wide.png", spec);
  struct Case {
    const char* name;
    std::optional<Rotation> rotation;
    std::optional<ResizeRule> resize;
    int width, height;
    // Given in the pixels of the result, after turn and resize. The band of the 300 wide source
    // lies at x = 5; half a turn takes it to 295, and enlarging by two to 595.
    int redX, redY;  // a point that must lie in the red band
  };
  const Case cases[] = {
      {"right90 puts the left edge on top", Rotation::right90, std::nullopt, 200, 300, 100, 5},
      {"left90 puts the left edge at the bottom", Rotation::left90, std::nullopt, 200, 300, 100, 295},
      {"half puts the left edge on the right", Rotation::half, std::nullopt, 300, 200, 295, 100},
      {"maxWidth limits the turned width", Rotation::right90, ResizeRule::maxWidth(100), 100, 150, 50, 3},
      {"percent halves", std::nullopt, ResizeRule::percent(0.5), 150, 100, 5, 50},
      {"a target of the same size keeps the picture", std::nullopt, ResizeRule::maxWidth(1920), 300, 200, 5, 100},
      {"percent enlarges", Rotation::half, ResizeRule::percent(2.0), 600, 400, 595, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one output, so from the second case on an existing file is replaced.
    const fs::path output = dir / "out.png";
    ImageService::process(url(dir / "wide.png"), url(output), ImageFormat::png, c.resize, c.rotation, std::nullopt,
                          false);
    const auto written = loadPicture(output);
    EXPECT_EQ(written.width, c.width);
    EXPECT_EQ(written.height, c.height);
    EXPECT_TRUE(isRed(pixelAt(output, c.redX, c.redY)));
    // The centre is outside the band for every turn and size in the table.
    EXPECT_TRUE(isGrey(pixelAt(output, c.width / 2, c.height / 2)));
  }
  EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
}

TEST(ImageService, metadataIsKeptOrStrippedButTheProfileStays) {
  testing::TempDir dir;
  writePicture(dir / "sideways.jpg", sidewaysPhoto());
  for (ImageFormat format : {ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp, ImageFormat::heic}) {
    for (bool strip : {false, true}) {
      // Four formats, stripped or kept, resized or not, make sixteen combinations, so a loss of
      // metadata that happens just when resizing is noticed as well.
      for (bool resized : {false, true}) {
        SCOPED_TRACE(std::string(rawValue(format)) + (strip ? " stripped" : " kept") + (resized ? " resized" : ""));
        const fs::path output = dir / ("out." + std::string(fileExtension(format)));
        // The resize is wrapped in std::optional because a ResizeRule and std::nullopt have no
        // common type for the conditional.
        ImageService::process(url(dir / "sideways.jpg"), url(output), format,
                              resized ? std::optional(ResizeRule::maxWidth(150)) : std::nullopt, std::nullopt, 0.9,
                              strip);
        const auto written = loadPicture(output);
        // Expected with stripping too: without its profile the same pixel values would be shown in
        // other colours.
        EXPECT_TRUE(written.hasICC);
        EXPECT_EQ(written.hasGPS, !strip);
        // The HEIF saver always adds a technical EXIF block when it keeps a profile.
        if (format != ImageFormat::heic) {
          EXPECT_EQ(written.hasEXIFBlock, !strip);
        }
        // Unlike GPS, XMP must be absent for both values of strip.
        EXPECT_FALSE(written.hasXMP);
        const ImageInfo info = ImageService::info(url(output));
        EXPECT_EQ(info.hasPersonalMetadata, !strip);
        EXPECT_EQ(info.orientation, 1);
        // The limit of 150 applies to the upright width, so 300 x 400 becomes 150 x 200. Applied
        // to the stored 400 x 300 it would give a height of 113 before the turn.
        EXPECT_EQ(info.pixelSize, resized ? (ImageInfo::Size{150, 200}) : (ImageInfo::Size{300, 400}));
      }
    }
  }
}

TEST(ImageService, removingMetadataKeepsTheStoredPixelsOfJPEGPNGAndWebP) {
  testing::TempDir dir;
  // Has GPS and camera entries but, unlike the sideways photo, neither a profile nor a turn. It is
  // the case in which no EXIF block may remain.
  PictureSpec plainCamera;
  plainCamera.camera = true;
  plainCamera.gps = true;
  struct Case {
    std::string name;
    PictureSpec spec;
  };
  const std::vector<Case> cases = {
      {"sideways.jpg", sidewaysPhoto()}, {"sideways.png", sidewaysPhoto()},
      {"sideways.webp", sidewaysPhoto()}, {"upright.jpg", plainCamera},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = dir / c.name;
    writePicture(source, c.spec);
    // The format passed on must be that of the source. An extension other than .jpg and .png
    // counts as WebP here, so a new case of another kind needs its own branch.
    const ImageFormat format = fs::path(c.name).extension() == ".jpg"    ? ImageFormat::jpeg
                               : fs::path(c.name).extension() == ".png" ? ImageFormat::png
                                                                         : ImageFormat::webp;
    const fs::path output = dir / ("clean-" + c.name);
    // Kept for three checks: that the source is unchanged, that the output is not larger, and that
    // the scan data comes from it.
    const std::string before = testing::readFile(source);
    // The orientation is all that stays (this vips writes none into PNG).
    const int tag = loadPicture(source).orientation;
    // Tags 0 and 1 both mean an upright picture, for which the output should have no tag and read
    // as 0. A 6 must stay 6, because removeMetadata leaves the pixels unturned, whereas process
    // turns them and drops the tag.
    const int orientation = tag > 1 ? tag : 0;
    ImageService::removeMetadata(url(source), url(output), format);
    EXPECT_EQ(testing::readFile(source), before);

    const auto written = loadPicture(output);
    EXPECT_FALSE(written.hasGPS);
    EXPECT_FALSE(written.hasXMP);
    EXPECT_EQ(written.hasICC, c.spec.icc);
    EXPECT_EQ(written.orientation, orientation);
    const ImageInfo info = ImageService::info(url(output));
    EXPECT_FALSE(info.hasPersonalMetadata);
    // Both sizes are upright ones, so a lost orientation tag would show here as 400 x 300 against
    // 300 x 400.
    EXPECT_EQ(info.pixelSize, ImageService::info(url(source)).pixelSize);
    // Not one pixel re-encoded: the same pixels decode, and a JPEG's scans
    // are the very bytes of the source.
    const Picture sourcePixels = ImageService::uprightImage(url(source));
    const Picture outputPixels = ImageService::uprightImage(url(output));
    EXPECT_EQ(outputPixels.width, sourcePixels.width);
    EXPECT_TRUE(outputPixels.pixels == sourcePixels.pixels);
    const std::string after = testing::readFile(output);
    // A PNG may keep its size but not grow, while a JPEG or WebP has to become smaller by the
    // blocks taken out.
    if (format == ImageFormat::png) {
      EXPECT_LE(after.size(), before.size());
    } else {
      EXPECT_LT(after.size(), before.size());
    }
    if (format == ImageFormat::jpeg) {
      // FF DA is the JPEG marker that starts a scan. Everything from there to the end of the
      // output must occur as one run in the source, which freshly encoded data would not.
      const std::size_t scan = after.find("\xFF\xDA");
      // Has to end the test when no marker is found, because substr with npos would throw.
      ASSERT_NE(scan, std::string::npos);
      EXPECT_NE(before.find(after.substr(scan)), std::string::npos);
      // Without an orientation to keep, no EXIF block at all.
      if (orientation == 0) {
        EXPECT_EQ(after.find("Exif"), std::string::npos);
      }
    }
  }
  EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
}

TEST(ImageService, strippedHEIFWithoutAProfileCarriesNoEXIF) {
  testing::TempDir dir;
  PictureSpec photo = sidewaysPhoto();
  // With a profile the HEIF saver adds an EXIF block of its own, so the profile is left out to let
  // the check below demand that there is none.
  photo.icc = false;
  writePicture(dir / "sideways.jpg", photo);
  for (ImageFormat format : {ImageFormat::heic, ImageFormat::avif}) {
    SCOPED_TRACE(std::string(rawValue(format)));
    const fs::path output = dir / ("out." + std::string(fileExtension(format)));
    ImageService::process(url(dir / "sideways.jpg"), url(output), format, ResizeRule::maxWidth(60), std::nullopt, 0.5,
                          true);
    const auto written = loadPicture(output);
    EXPECT_FALSE(written.hasEXIFBlock);
    EXPECT_EQ(written.width, 60);
    // The upright 300 x 400 at a width of 60 has a height of 400 * 60 / 300 = 80.
    EXPECT_EQ(written.height, 80);
  }
}

TEST(ImageService, qualityIsHeldToItsRangeAndOnlyForLossyFormats) {
  testing::TempDir dir;
  PictureSpec spec;
  spec.width = 200;
  spec.height = 150;
  writePicture(dir / "source.png", spec);
  // Writes the same source with the given quality and returns the file's bytes. Calls for one
  // format overwrite one output, which is fine because the bytes are read before the next call.
  const auto encoded = [&](ImageFormat format, std::optional<double> quality) {
    const fs::path output = dir / ("q." + std::string(fileExtension(format)));
    ImageService::process(url(dir / "source.png"), url(output), format, std::nullopt, std::nullopt, quality, true);
    return testing::readFile(output);
  };
  // Quality is held between 0.05 and 1.0: 1.7 gives the bytes of 1.0, and 0.01 those of 0.05. A
  // value that is no number counts as 1.0. Comparing bytes works because equal settings encode to
  // equal files.
  EXPECT_EQ(encoded(ImageFormat::jpeg, 1.7), encoded(ImageFormat::jpeg, 1.0));
  EXPECT_EQ(encoded(ImageFormat::jpeg, 0.01), encoded(ImageFormat::jpeg, 0.05));
  EXPECT_EQ(encoded(ImageFormat::jpeg, std::nan("")), encoded(ImageFormat::jpeg, 1.0));
  // Shows that quality has an effect at all; if it were ignored, the equalities above would hold
  // as well.
  EXPECT_LT(encoded(ImageFormat::jpeg, 0.05).size(), encoded(ImageFormat::jpeg, 1.0).size());
  EXPECT_EQ(encoded(ImageFormat::png, 0.3), encoded(ImageFormat::png, std::nullopt));
}

TEST(ImageService, anExistingDestinationIsReplacedInPlace) {
  testing::TempDir dir;
  writePicture(dir / "source.png");
  writeBytes(dir / "result.jpg", "old result");
  ImageService::process(url(dir / "source.png"), url(dir / "result.jpg"), ImageFormat::jpeg, std::nullopt, std::nullopt,
                        0.9, false);
  // The name of the vips loader shows that the content is now a real JPEG and not the old text
  // under that name.
  EXPECT_EQ(loadPicture(dir / "result.jpg").loader, "jpegload");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"result.jpg", "source.png"}));
}

TEST(ImageService, namesThatAreNotUTF8AreKeptAsBytes) {
  testing::TempDir dir;
  // E9 followed by a full stop is not valid UTF-8, and FF never occurs in it, so a path taken
  // through a text conversion would no longer find these files. When changing the names, note that
  // a hex escape also swallows any hex digits right after it.
  const fs::path source = dir / "caf\xe9.png";
  const fs::path destination = dir / "r\xe9sum\xe9 \xff.jpg";
  writePicture(source);
  ImageService::process(url(source), url(destination), ImageFormat::jpeg, ResizeRule::percent(0.5), std::nullopt, 0.9,
                        false);
  // The 64 x 48 fixture at 50 percent is 32 x 24, so the output was found and read under its own
  // name.
  EXPECT_EQ(ImageService::info(url(destination)).pixelSize, (ImageInfo::Size{32, 24}));
  EXPECT_EQ(ImageService::uprightImage(url(source)).width, 64);
}

// What reading hostile or damaged files gives: the image service's unreadable
// error, never a crash, a hang, or a loader of another format.
TEST(ImageService, damagedAndForeignFilesAreUnreadable) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  PictureSpec big;
  big.width = 600;
  big.height = 400;
  writePicture(dir / "whole.jpg", big);
  writePicture(dir / "whole.png", big);
  writePicture(dir / "whole.bmp", big);
  // Reads the file when called, so the whole pictures above must be written before the table is
  // built.
  const auto halfOf = [&](const char* name) {
    const std::string bytes = testing::readFile(dir / name);
    return bytes.substr(0, bytes.size() / 2);
  };
  std::string randomBytes(4096, '\0');
  // Computed from the index, so the bytes are the same in every run and a failure can be repeated:
  // index 0 gives 0, and index 1 gives 187 after the shift and the cut to one byte.
  for (std::size_t i = 0; i < randomBytes.size(); ++i) randomBytes[i] = static_cast<char>((i * 2654435761u) >> 13);

  struct Case {
    const char* name;
    std::string bytes;
  };
  // The rows fail in different ways. Some have no picture header, the cut ones begin properly and
  // end too early, and the pixmap is complete: 2 x 2 pixels of three bytes are its 12 bytes. That
  // one and the SVG must be refused because of their format, not because of damage.
  const Case cases[] = {
      {"text.png", "just some words, not a picture"},
      {"random.jpg", randomBytes},
      {"empty.heic", ""},
      {"cut.jpg", halfOf("whole.jpg")},
      {"cut.png", halfOf("whole.png")},
      {"cut.bmp", halfOf("whole.bmp")},
      {"header-only.jpg", testing::readFile(dir / "whole.jpg").substr(0, 200)},
      {"portable-pixmap.jpg", std::string("P6\n2 2\n255\n") + std::string(12, '\x7f')},
      {"drawing.png", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = dir / c.name;
    writeBytes(source, c.bytes);
    // The error has to name the source, although process is given an output as well.
    const ImageServiceError expected = ImageServiceError::unreadable(url(source));
    const fs::path output = dir / "out.png";
    // The plain conversion, the conversion with resize and turn, and the decoding are tried one
    // after another on the same bytes. The failures recorded inside the try blocks do not leave
    // the test, so all three run for each case.
    try {
      ImageService::process(url(source), url(output), ImageFormat::png, std::nullopt, std::nullopt, std::nullopt,
                            false);
      ADD_FAILURE() << "process read it";
    } catch (const ImageServiceError& error) {
      EXPECT_EQ(error, expected) << error.what();
    }
    // vips can decode a JPEG at a reduced size when the result is smaller, so a resize may read
    // damaged data differently from the plain conversion.
    try {
      ImageService::process(url(source), url(output), ImageFormat::jpeg, ResizeRule::percent(0.5), Rotation::left90,
                            0.5, true);
      ADD_FAILURE() << "process with a resize read it";
    } catch (const ImageServiceError& error) {
      EXPECT_EQ(error, expected) << error.what();
    }
    try {
      ImageService::uprightImage(url(source));
      ADD_FAILURE() << "uprightImage read it";
    } catch (const ImageServiceError& error) {
      EXPECT_EQ(error, expected) << error.what();
    }
    EXPECT_EQ(testing::readFile(source), c.bytes);
    // Both process calls used this path, so neither may have left even part of a picture there.
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
  }
  // Headers alone: these have none of ours.
  for (const char* name : {"text.png", "random.jpg", "empty.heic", "header-only.jpg", "portable-pixmap.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ImageService::info(url(dir / name)), ImageServiceError);
  }
  // A pipe named like a picture is not opened for reading at all.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  // Opening a pipe for reading waits until someone opens it for writing. Nobody does here, so a
  // call that tried would hang instead of failing.
  EXPECT_THROW(ImageService::info(url(dir / "pipe.jpg")), ImageServiceError);
  EXPECT_THROW(ImageService::uprightImage(url(dir / "pipe.jpg")), ImageServiceError);
}

TEST(ImageService, writeFailuresLeaveNoScratchAndTheSourceAsItWas) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  writePicture(dir / "source.png");
  writeBytes(dir / "file", "a regular file");
  fs::create_directory(dir / "folder.png");
  // A hard link is a second name for the same file. Comparing the paths as text would not reveal
  // that, and writing into it would change the source.
  ASSERT_EQ(::link((dir / "source.png").c_str(), (dir / "second-name.png").c_str()), 0);
  // Read after the setup and compared after every attempt, since in two of the cases the source is
  // itself the destination.
  const std::string original = testing::readFile(dir / "source.png");

  struct Case {
    const char* name;
    fs::path destination;
    ImageServiceError::Kind kind;
  };
  // In the first two cases there is no folder that could take a new file, and the error is
  // encodeFailed. In the others the folder exists but the destination itself cannot be replaced,
  // and the error is writeFailed.
  const Case cases[] = {
      {"missing folder", dir / "missing" / "out.png", ImageServiceError::Kind::encodeFailed},
      {"below a regular file", dir / "file" / "out.png", ImageServiceError::Kind::encodeFailed},
      {"a folder in the way", dir / "folder.png", ImageServiceError::Kind::writeFailed},
      {"the source itself", dir / "source.png", ImageServiceError::Kind::writeFailed},
      {"the source by another name", dir / "second-name.png", ImageServiceError::Kind::writeFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool cropping : {false, true}) {
      try {
        if (cropping) {
          // The rectangle lies well inside the 64 x 48 picture, so the failure can come from the
          // destination and not from the crop.
          ImageService::crop(url(dir / "source.png"), url(c.destination), {0, 0, 10, 10}, ImageFormat::png, 0.9);
        } else {
          ImageService::process(url(dir / "source.png"), url(c.destination), ImageFormat::png, std::nullopt,
                                std::nullopt, std::nullopt, false);
        }
        ADD_FAILURE() << "written";
      } catch (const ImageServiceError& error) {
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        // The error names the destination, also where the source is the same file under another
        // name.
        EXPECT_EQ(error.file(), url(c.destination));
      }
      EXPECT_EQ(testing::readFile(dir / "source.png"), original);
      EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
    }
  }
  // The loop above has already shown that this call throws, so just the reason is examined. It
  // reads as a key and not as a sentence because L10n is in test mode.
  try {
    ImageService::process(url(dir / "source.png"), url(dir / "source.png"), ImageFormat::png, std::nullopt,
                          std::nullopt, std::nullopt, false);
  } catch (const ImageServiceError& error) {
    EXPECT_EQ(error.reason(), "image.error.destinationIsSource");
  }
}

TEST(ImageService, cropCutsTheUprightPictureOnWholePixels) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  writePicture(dir / "sideways.jpg", sidewaysPhoto());
  writePicture(dir / "small.png");

  struct Case {
    const char* name;
    const char* source;
    ImageService::Rect rect;
    int width, height;
  };
  // Edges are widened to whole pixels and then cut at the picture. From 0.5 to 10.7 becomes 0 to
  // 11, which is 11 pixels. In the 64 x 48 picture, 100 pixels from (50, 40) leave 14 x 8. A size
  // of -10 from 20 covers 10 to 20.
  const Case cases[] = {
      {"widened outwards", "small.png", {0.5, 0.5, 10.2, 10.2}, 11, 11},
      {"clipped to the picture", "small.png", {50, 40, 100, 100}, 14, 8},
      {"a negative size counts from the other corner", "small.png", {20, 20, -10, -10}, 10, 10},
      {"the red top of the upright photo", "sideways.jpg", {0, 0, 300, 40}, 300, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share this file, and the checks after the loop read what the last one left. The
    // sideways photo therefore has to stay last in the table.
    const fs::path output = dir / "cut.jpg";
    ImageService::crop(url(dir / c.source), url(output), c.rect, ImageFormat::jpeg, 0.92);
    const auto written = loadPicture(output);
    EXPECT_EQ(written.width, c.width);
    EXPECT_EQ(written.height, c.height);
    // Holds for the sideways photo too: the crop turns it upright, so no orientation has to be
    // kept.
    EXPECT_FALSE(written.hasEXIFBlock);
  }
  EXPECT_TRUE(isRed(pixelAt(dir / "cut.jpg", 150, 20)));
  // The colour profile of the photo outlives the crop, although its EXIF block does not.
  EXPECT_TRUE(loadPicture(dir / "cut.jpg").hasICC);

  // None of these covers a pixel: the first starts beyond the 64 x 48 picture, the second has no
  // width, and the third has no usable left edge. They must give an error and not an empty
  // picture.
  for (ImageService::Rect outside : {ImageService::Rect{100, 100, 10, 10}, ImageService::Rect{0, 0, 0.0, 5},
                                     ImageService::Rect{std::nan(""), 0, 5, 5}}) {
    try {
      ImageService::crop(url(dir / "small.png"), url(dir / "none.png"), outside, ImageFormat::png, 0.9);
      ADD_FAILURE() << "cropped";
    } catch (const ImageServiceError& error) {
      EXPECT_EQ(error, ImageServiceError::encodeFailed(url(dir / "none.png")));
      // In test mode a message is its key followed by the arguments in brackets, so this checks
      // the key and the file name apart from the wording.
      EXPECT_STREQ(error.what(), "image.error.encodeFailed %@(none.png)");
    }
  }
  // One path served all three rectangles, so a single check covers them.
  EXPECT_FALSE(fs::exists(dir / "none.png"));
  EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
}

TEST(ImageService, uprightImageDecodesTurnedPictures) {
  testing::TempDir dir;
  writePicture(dir / "sideways.jpg", sidewaysPhoto());
  PictureSpec translucent;
  translucent.alpha = true;
  writePicture(dir / "translucent.png", translucent);
  writePicture(dir / "plain.bmp");

  const Picture upright = ImageService::uprightImage(url(dir / "sideways.jpg"));
  EXPECT_EQ(upright.width, 300);
  EXPECT_EQ(upright.height, 400);
  EXPECT_FALSE(upright.hasAlpha);
  EXPECT_EQ(upright.scale, 1.0);
  // Three bytes per pixel without alpha and no padding between rows, 360000 in all. The test must
  // end here if that is wrong, because the lambda below indexes the buffer without a check.
  ASSERT_EQ(upright.pixels.size(), 300u * 400u * 3u);
  // Rows follow each other directly, so the point (150, 10) of the 300 wide photo starts at byte
  // (10 * 300 + 150) * 3 = 9450. The fourth byte is read just when the picture has alpha;
  // otherwise it would belong to the next pixel, and 255 stands for opaque.
  const auto at = [](const Picture& p, int x, int y) {
    const std::uint8_t* pixel = &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * p.bytesPerPixel()];
    return testing::Rgba{pixel[0], pixel[1], pixel[2], p.hasAlpha ? pixel[3] : 255};
  };
  EXPECT_TRUE(isRed(at(upright, 150, 10)));
  EXPECT_TRUE(isGrey(at(upright, 150, 300)));

  const Picture translucentPicture = ImageService::uprightImage(url(dir / "translucent.png"));
  EXPECT_TRUE(translucentPicture.hasAlpha);
  EXPECT_EQ(at(translucentPicture, 30, 30).a, 128);

  // A BMP usually stores its rows from the bottom up and its colours as blue, green, red. A red
  // band that still reads as red shows that the channels were put in order.
  const Picture bmp = ImageService::uprightImage(url(dir / "plain.bmp"));
  EXPECT_EQ(bmp.width, 64);
  EXPECT_TRUE(isRed(at(bmp, 2, 2)));
  EXPECT_TRUE(isGrey(at(bmp, 40, 2)));

  const Picture half = ImageService::draw(translucentPicture, 32, 24);
  EXPECT_EQ(half.width, 32);
  EXPECT_EQ(half.height, 24);
  EXPECT_TRUE(half.hasAlpha);
  // The scale is the ratio to the file's upright pixels, here 32 / 64. The picture it was drawn
  // from had its full size.
  EXPECT_EQ(half.scale, 0.5);
  // An empty picture has no pixels to draw from, and this has to end in the service's own error.
  EXPECT_THROW(ImageService::draw(Picture{}, 10, 10), ImageServiceError);
}

TEST(ImageService, picturesAboveTheBitmapLimitAreShrunkWhileRead) {
  testing::TempDir dir;
  writePicture(dir / "sideways.jpg", sidewaysPhoto());
  writePicture(dir / "plain.bmp", PictureSpec{.width = 400, .height = 300, .orientation = std::nullopt});
  struct Case {
    const char* file;
    int uprightWidth, uprightHeight;
  };
  for (const Case& c : {Case{"sideways.jpg", 300, 400}, Case{"plain.bmp", 400, 300}}) {
    SCOPED_TRACE(c.file);
    // Both files have 120000 pixels. The limit of 30000 is a quarter of that, so each side shrinks
    // by the square root, 0.5: 300 x 400 becomes about 150 x 200.
    const Picture picture = ImageService::uprightImage(url(dir / c.file), 30000);
    EXPECT_LE(picture.width * picture.height, 30000);
    // The lower bound keeps the picture from being shrunk much further than the limit demands.
    EXPECT_GT(picture.width * picture.height, 27000);
    EXPECT_NEAR(picture.scale, 0.5, 0.01);
    // The factor maps the picture back onto the file's upright pixels.
    EXPECT_NEAR(picture.width / picture.scale, c.uprightWidth, 2);
    // At a scale of 0.5 one pixel of rounding is two pixels of the file, which is the tolerance
    // here.
    EXPECT_NEAR(picture.height / picture.scale, c.uprightHeight, 2);
    // The top left corner is in the red band of both pictures: the band is at the top of the
    // turned photo and at the left of the BMP.
    const std::uint8_t* topLeft = picture.pixels.data();
    EXPECT_TRUE(isRed({topLeft[0], topLeft[1], topLeft[2]}));
  }
}

}  // namespace
}  // namespace palvex
