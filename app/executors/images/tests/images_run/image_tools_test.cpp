// The outside picture tools: pngquant's quality range, the command line of
// every tool (fakes that record their arguments), the real pngquant,
// jpegoptim, cjpeg/djpeg and cwebp of this machine, declines, failures, and
// outputs that are not the picture they should be.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "helpers/PictureToolFakes.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/images/ImageToolCompressor.hpp"
#include "palvex/executors/images/ImageToolConverter.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "PictureFixtures.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::entries;
using testing::readBytes;
using testing::recordedArguments;
using testing::writeFakeTool;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

// 64 × 48 stored pixels tagged with the orientation.
testing::PictureSpec turnedSpec(int orientation) {
  testing::PictureSpec spec;
  // The tag changes and the stored pixels do not, so a tool that drops the tag without redrawing
  // gives a picture that shows turned the wrong way. The tests use 3 and 6.
  spec.orientation = orientation;
  return spec;
}

// A picture with no format gives a fallback string instead of throwing bad_optional_access, so the
// caller's EXPECT_EQ fails with both values printed.
std::string mimeOf(const fs::path& path) { return ImageService::info(url(path)).format.value_or(""); }

// All three parts must hold: the exact folder, the hidden prefix and the ending. The folder is
// compared as a path, not resolved on disk, and the extension is passed with its dot, as
// path::extension() returns it (".png", not "png").
bool isScratchOf(const std::string& argument, const fs::path& folder, const std::string& extension) {
  const fs::path path(argument);
  return path.parent_path() == folder && path.filename().string().starts_with(".palvex-tmp-") &&
         path.extension() == extension;
}

// Gives each test fresh source pictures, an empty folder for fake tools and a private TMPDIR. The
// fields build on one another and are initialised in the order they are declared: dir must stay
// before the paths under it, and scratch before tmpdir.
class ImageToolsTest : public ::testing::Test {
 protected:
  // TMPDIR already names scratch when this runs, because the fields are initialised first, but the
  // folder itself is made here. The folders must exist before the two source pictures are written.
  void SetUp() override {
    fs::create_directories(pictures);
    fs::create_directories(bin);
    fs::create_directories(scratch);
    testing::writePicture(png, {});
    testing::writePicture(jpeg, {});
  }

  // Everything a run may leave is gone: no hidden sibling, no scratch folder.
  void expectNothingLeft() {
    EXPECT_TRUE(testing::scratchItems(pictures).empty());
    // Stricter than the check on pictures, which rightly holds sources and results: here any entry
    // at all fails. A test must therefore put its own helper files in dir, bin or pictures, not in
    // scratch.
    EXPECT_TRUE(entries(scratch).empty());
  }

  // While this lives, messages come out as their keys, so a test can expect "image.needsWebP"
  // whatever the language of the machine.
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  fs::path pictures = dir / "pictures";
  fs::path bin = dir / "bin";
  fs::path scratch = dir / "tmp";
  // Sends the private folders of a run into scratch, where expectNothingLeft looks for leftovers
  // and where the command line tests expect the copies of jpegoptim and the redrawn sources of
  // cwebp.
  testing::ScopedEnv tmpdir{"TMPDIR", scratch.string()};
  fs::path png = pictures / "icon.png";
  fs::path jpeg = pictures / "photo.jpg";
};

TEST(PngquantRangeTest, QualityGivesTheRangeAndTheClampedPercentage) {
  struct Case {
    double quality;
    int lo, hi;
  };
  // The upper end is the percentage, rounded and at least 10; the lower end is 25 less, but not
  // below 0. So 0.8 gives 80 and 55, 0.245 rounds to 25 and gives 0, 0.255 rounds to 26 and gives
  // 1, and 0.05 is lifted from 5 to 10 with a lower end of 0.
  const Case cases[] = {{0.8, 55, 80}, {0.95, 70, 95}, {0.6, 35, 60}, {0.25, 0, 25}, {0.24, 0, 24},
                        {0.3, 5, 30},  {0.05, 0, 10},  {0.245, 0, 25}, {0.255, 1, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    EXPECT_EQ(ImageToolCompressor::pngquantRange(c.quality), std::make_pair(c.lo, c.hi));
  }
  // The floor of 10 is shared with the other encoders: the mozjpeg test passes 0.05 and expects
  // "-quality 10" on the command line.
  EXPECT_EQ(ImageToolCompressor::clampedQuality(0.05), 10);
  EXPECT_EQ(ImageToolCompressor::clampedQuality(1.0), 100);
}

// Each case installs one fake, runs it through the compressor or the converter, then checks the
// arguments it recorded and the picture that arrived. Options are compared as an exact list in
// order, so adding or moving a flag in the production code means changing it here too.
TEST_F(ImageToolsTest, EveryToolGetsItsCommandLine) {
  struct Case {
    std::string name;
    ExternalToolID tool;
    std::string executable;
    fs::path source;
    ImageFormat format;
    // Must return void, because the ASSERT macros inside return from the function they stand in. A
    // failed ASSERT therefore ends this one check, and the loop goes on with the rest of the case.
    std::function<void(const std::vector<std::string>&, const fs::path& destination)> check;
  };
  // A folder apart from the sources, so that the scratch checks prove the temporary output is made
  // beside the destination and not beside the source.
  const fs::path output = dir / "out";
  fs::create_directories(output);
  const std::vector<Case> cases = {
      {"pngquant", ExternalToolID::pngquant, "pngquant", png, ImageFormat::png,
       [&](const std::vector<std::string>& args, const fs::path& destination) {
         // The count comes first and must be an ASSERT: begin() + 7 on a shorter list would run
         // past its end. Quality 0.8 appears as 55-80, the same pair the range test expects.
         ASSERT_EQ(args.size(), 9u);
         EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 7),
                   (std::vector<std::string>{"--quality=55-80", "--speed", "3", "--strip", "--skip-if-larger",
                                             "--force", "--output"}));
         EXPECT_TRUE(isScratchOf(args[7], destination.parent_path(), ".png")) << args[7];
         EXPECT_EQ(args[8], png.string());
       }},
      {"oxipng", ExternalToolID::oxipng, "oxipng", png, ImageFormat::png,
       [&](const std::vector<std::string>& args, const fs::path& destination) {
         // As the chosen compressor oxipng reads the source and writes to a scratch file through
         // --out. When it follows pngquant it gets a single path and no --out, as the last oxipng
         // test shows.
         ASSERT_EQ(args.size(), 8u);
         EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
                   (std::vector<std::string>{"-o", "2", "--strip", "safe", "--quiet", "--out"}));
         EXPECT_TRUE(isScratchOf(args[6], destination.parent_path(), ".png")) << args[6];
         EXPECT_EQ(args[7], png.string());
       }},
      {"jpegoptim", ExternalToolID::jpegoptim, "jpegoptim", jpeg, ImageFormat::jpeg,
       [&](const std::vector<std::string>& args, const fs::path&) {
         // There is no output option here: jpegoptim rewrites the file it is given. That is why it
         // must get a copy, or the user's own photo would be overwritten.
         ASSERT_EQ(args.size(), 4u);
         EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 3),
                   (std::vector<std::string>{"--max=80", "--strip-all", "--quiet"}));
         // A copy of the source in a private folder under $TMPDIR.
         EXPECT_EQ(fs::path(args[3]).filename(), "photo.jpg");
         // Two levels up, because the copy lies in a folder of its own inside scratch: scratch,
         // then the private folder, then photo.jpg.
         EXPECT_EQ(fs::path(args[3]).parent_path().parent_path(), scratch);
       }},
      {"cwebp", ExternalToolID::webp, "cwebp", jpeg, ImageFormat::webp,
       [&](const std::vector<std::string>& args, const fs::path& destination) {
         // Unlike the other tools, cwebp takes the source before the output, at index 5. The
         // redraw test below relies on the same position.
         ASSERT_EQ(args.size(), 8u);
         EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
                   (std::vector<std::string>{"-quiet", "-q", "80", "-metadata", "icc", jpeg.string()}));
         EXPECT_EQ(args[6], "-o");
         EXPECT_TRUE(isScratchOf(args[7], destination.parent_path(), ".webp")) << args[7];
       }},
  };
  const fs::path webpSample = dir / "sample.webp";
  testing::writePicture(webpSample, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake's output has to match the format asked for, since a picture of another kind is
    // refused as a tool failure.
    const fs::path sample = c.format == ImageFormat::webp ? webpSample : c.format == ImageFormat::png ? png : jpeg;
    // The jpegoptim fake writes nothing, which still counts as success: its result is the copy it
    // was given, and that is already a JPEG. The other fakes must produce an output file, so they
    // get a sample to copy.
    const fs::path fake = writeFakeTool(bin, c.executable, c.tool == ExternalToolID::jpegoptim
                                                              ? std::nullopt
                                                              : std::optional<fs::path>(sample));
    InstalledTools tools;
    tools.tools[c.tool] = testing::toolAt(fake);
    const fs::path destination = output / ("result." + std::string(fileExtension(c.format)));
    if (c.format == ImageFormat::webp) {
      ImageToolConverter::toWebP(url(c.source), url(destination), tools);
    } else {
      // The tool is chosen by name for its slot, so oxipng runs here as the compressor itself and
      // not as the step after pngquant.
      tools.preferences.setChoice(c.format == ImageFormat::png ? ToolSlot::pngCompressor : ToolSlot::jpegCompressor,
                                  ToolChoice::tool(c.tool));
      EXPECT_EQ(ImageToolCompressor::compress(url(c.source), url(destination), c.format, 0.8, tools), c.tool);
    }
    c.check(recordedArguments(fake), destination);
    EXPECT_EQ(mimeOf(destination), mimeType(c.format));
    EXPECT_TRUE(testing::scratchItems(output).empty());
  }
  expectNothingLeft();
}

TEST_F(ImageToolsTest, MozJPEGReadsTheJPEGItselfOrIsLeftToTheImageService) {
  // A fake cjpeg that reads JPEG files copies one; it gets the source itself,
  // nothing decoded in between.
  const fs::path cjpeg = writeFakeTool(bin, "cjpeg", jpeg);
  // No preference is set in this test, so the compressor decides by itself whether the installed
  // encoder is used.
  InstalledTools tools;
  tools.tools[ExternalToolID::mozjpeg] = testing::toolAt(cjpeg);
  const fs::path destination = pictures / "out.jpg";
  EXPECT_EQ(ImageToolCompressor::compress(url(jpeg), url(destination), ImageFormat::jpeg, 0.05, tools),
            ExternalToolID::mozjpeg);
  const auto encodeArgs = recordedArguments(cjpeg);
  ASSERT_EQ(encodeArgs.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(encodeArgs.begin(), encodeArgs.begin() + 5),
            (std::vector<std::string>{"-quality", "10", "-optimize", "-progressive", "-outfile"}));
  EXPECT_TRUE(isScratchOf(encodeArgs[5], pictures, ".jpg"));
  EXPECT_EQ(encodeArgs[6], jpeg.string());
  EXPECT_EQ(mimeOf(destination), "image/jpeg");
  expectNothingLeft();
  // Later checks in this test take a missing destination as proof that nothing was written, so the
  // good result has to go first.
  fs::remove(destination);

  // This machine's cjpeg (libjpeg-turbo's) reads no JPEG, and neither does an
  // encoder that fails on a picture the image service reads: nothing is
  // written, and the encoder is not asked again.
  for (const fs::path& encoder : {fs::path("/usr/bin/cjpeg"), writeFakeTool(bin, "failing-cjpeg", std::nullopt, 1)}) {
    SCOPED_TRACE(encoder.string());
    InstalledTools unreading;
    unreading.tools[ExternalToolID::mozjpeg] = testing::toolAt(encoder);
    // The second round goes through what was remembered about the encoder in the first. Both must
    // end the same way: no tool named and no file written.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(ImageToolCompressor::compress(url(jpeg), url(destination), ImageFormat::jpeg, 0.8, unreading),
                std::nullopt);
      EXPECT_FALSE(fs::exists(destination));
    }
    expectNothingLeft();
  }
  const fs::path second = writeFakeTool(bin, "failing-cjpeg", std::nullopt, 1);
  // The loop above left a record of the encoder's first run. It is removed so that the empty
  // record expected below can only mean the encoder was not started again.
  fs::remove(fs::path(second.string() + ".args"));
  // A new InstalledTools value, yet the encoder is still skipped: what was learnt about it does
  // not live in this object but outlasts it.
  InstalledTools failing;
  failing.tools[ExternalToolID::mozjpeg] = testing::toolAt(second);
  EXPECT_EQ(ImageToolCompressor::compress(url(jpeg), url(destination), ImageFormat::jpeg, 0.8, failing), std::nullopt);
  EXPECT_TRUE(recordedArguments(second).empty());

  // A source the image service cannot read is left to it (it says what is
  // wrong with the file): no tool runs, and nothing counts against the encoder.
  const fs::path broken = pictures / "broken.jpg";
  // The file starts with the two bytes that open a JPEG and goes on as plain text, so it looks
  // like a JPEG at first sight but cannot be decoded.
  testing::writeBytes(broken, "\xFF\xD8 not really");
  // A new name matters: failing-cjpeg is already known not to read JPEG and would be skipped
  // anyway, which would prove nothing about the broken source.
  const fs::path other = writeFakeTool(bin, "other-cjpeg", std::nullopt, 1);
  InstalledTools unread;
  unread.tools[ExternalToolID::mozjpeg] = testing::toolAt(other);
  // Installed as well, so that passing the broken file on to the next tool of the slot would leave
  // a record too.
  unread.tools[ExternalToolID::jpegoptim] = testing::toolAt(writeFakeTool(bin, "jpegoptim", std::nullopt));
  EXPECT_EQ(ImageToolCompressor::compress(url(broken), url(destination), ImageFormat::jpeg, 0.8, unread), std::nullopt);
  EXPECT_TRUE(recordedArguments(other).empty());
  EXPECT_TRUE(recordedArguments(bin / "jpegoptim").empty());
  EXPECT_FALSE(fs::exists(destination));
}

TEST_F(ImageToolsTest, OnAutomaticAnEncoderThatReadsNoJPEGGivesWayToJpegoptim) {
  // The slot's first tool is this machine's cjpeg (libjpeg-turbo's, which
  // reads no JPEG) or an encoder failing the same way; jpegoptim, next in
  // the slot, is a fake that checks its command line before it succeeds.
  const fs::path destination = pictures / "out.jpg";
  // The three tests are joined by &&, so any mismatch leads to exit 9 and the compression fails.
  // Quality 0.6 must arrive as --max=60, with exactly one file after the options, and the private
  // copy must keep the name photo.jpg.
  const std::string check =
      "[ \"$1 $2 $3\" = '--max=60 --strip-all --quiet' ] && [ $# = 4 ] && [ \"$(basename \"$4\")\" = photo.jpg ] "
      "|| exit 9\n";
  const fs::path jpegoptim = bin / "jpegoptim";
  // The arguments are written down before they are checked, so a refused command line can still be
  // read. The record goes to the tool's path plus ".args", where recordedArguments looks for it.
  testing::writeBytes(jpegoptim, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + jpegoptim.string() +
                                     ".args'\n" + check);
  fs::permissions(jpegoptim, fs::perms::owner_all);
  struct Case {
    std::string name;
    fs::path encoder;
    ToolChoice choice;
    // Empty means that no tool did the work: compress returns nullopt, writes nothing and leaves
    // the encoding to its caller.
    std::optional<ExternalToolID> expected;
  };
  const std::vector<Case> cases = {
      {"Debian's cjpeg, automatic", "/usr/bin/cjpeg", ToolChoice::automatic(), ExternalToolID::jpegoptim},
      {"a failing encoder, automatic", writeFakeTool(bin, "failing-encoder", std::nullopt, 1), ToolChoice::automatic(),
       ExternalToolID::jpegoptim},
      // The user's own choice is kept: the image service encodes instead.
      {"Debian's cjpeg, chosen", "/usr/bin/cjpeg", ToolChoice::tool(ExternalToolID::mozjpeg), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledTools tools;
    tools.tools[ExternalToolID::mozjpeg] = testing::toolAt(c.encoder);
    tools.tools[ExternalToolID::jpegoptim] = testing::toolAt(jpegoptim);
    tools.preferences.setChoice(ToolSlot::jpegCompressor, c.choice);
    // All cases share this one jpegoptim. Without the removal, the last case, which expects no
    // run, would find the record of the case before it.
    fs::remove(fs::path(jpegoptim.string() + ".args"));
    // Twice: the second time the encoder is known not to read JPEG.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(ImageToolCompressor::compress(url(jpeg), url(destination), ImageFormat::jpeg, 0.6, tools), c.expected);
      EXPECT_EQ(fs::exists(destination), c.expected.has_value());
      if (c.expected) {
        EXPECT_EQ(mimeOf(destination), "image/jpeg");
        EXPECT_EQ(recordedArguments(jpegoptim).size(), 4u);
      } else {
        EXPECT_TRUE(recordedArguments(jpegoptim).empty());
      }
      // Lets the next round's existence check start from nothing. Where no file was written,
      // fs::remove just returns false.
      fs::remove(destination);
    }
    expectNothingLeft();
  }
}

TEST_F(ImageToolsTest, RealToolsWriteSmallerPicturesAndLeaveTheSourceAlone) {
  // Taken before any tool runs and compared byte by byte at the end. This matters most for
  // jpegoptim, which works in place on what it is given.
  const std::string pngBytes = readBytes(png);
  const std::string jpegBytes = readBytes(jpeg);
  struct Case {
    ExternalToolID tool;
    fs::path source;
    ImageFormat format;
  };
  for (const Case& c : {Case{ExternalToolID::pngquant, png, ImageFormat::png},
                        Case{ExternalToolID::jpegoptim, jpeg, ImageFormat::jpeg}}) {
    SCOPED_TRACE(std::string(rawValue(c.tool)));
    const fs::path destination = pictures / ("out-" + std::string(rawValue(c.tool)) + "." +
                                              std::string(fileExtension(c.format)));
    EXPECT_EQ(ImageToolCompressor::compress(url(c.source), url(destination), c.format, 0.6,
                                            testing::realTools({c.tool})),
              c.tool);
    // Decoding the result proves more than its type: the picture must still have the 64 by 48
    // pixels of the source.
    const auto picture = testing::loadPicture(destination);
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(picture.height, 48);
    EXPECT_EQ(mimeOf(destination), mimeType(c.format));
  }
  const fs::path webp = pictures / "photo.webp";
  ImageToolConverter::toWebP(url(jpeg), url(webp), testing::realTools({ExternalToolID::webp}));
  EXPECT_EQ(mimeOf(webp), "image/webp");
  EXPECT_EQ(readBytes(png), pngBytes);
  EXPECT_EQ(readBytes(jpeg), jpegBytes);
  expectNothingLeft();
}

TEST_F(ImageToolsTest, NothingAppliesOrTheToolDeclines) {
  const fs::path destination = pictures / "out.png";
  const auto pngquant = testing::realTools({ExternalToolID::pngquant});
  // Quality 1, other formats, the system's choice: no process at all.
  EXPECT_EQ(ImageToolCompressor::compress(url(png), url(destination), ImageFormat::png, 1.0, pngquant), std::nullopt);
  EXPECT_EQ(ImageToolCompressor::compress(url(png), url(destination), ImageFormat::tiff, 0.8, pngquant),
            std::nullopt);
  InstalledTools system = pngquant;
  system.preferences.setChoice(ToolSlot::pngCompressor, ToolChoice::system());
  EXPECT_EQ(ImageToolCompressor::compress(url(png), url(destination), ImageFormat::png, 0.8, system), std::nullopt);
  InstalledTools incomplete = pngquant;
  // A tool whose parts are not all there counts as not installed: the call returns nullopt like
  // the others and does not throw.
  incomplete.tools[ExternalToolID::pngquant].missingPayloads = {"lib"};
  EXPECT_EQ(ImageToolCompressor::compress(url(png), url(destination), ImageFormat::png, 0.8, incomplete),
            std::nullopt);
  // pngquant's "quality too low" (99) and "larger" (98) exits decline.
  for (int code : {98, 99}) {
    SCOPED_TRACE(code);
    InstalledTools declining;
    // The fake writes a good PNG and then exits with the code, so the exit code alone decides. A
    // decline drops that output without an error, while exit 4 in the next test throws toolFailed.
    declining.tools[ExternalToolID::pngquant] = testing::toolAt(writeFakeTool(bin, "pngquant", png, code));
    EXPECT_EQ(ImageToolCompressor::compress(url(png), url(destination), ImageFormat::png, 0.8, declining),
              std::nullopt);
  }
  // One check covers every call above: they share this destination and nothing removes it in
  // between, so a single write would show here.
  EXPECT_FALSE(fs::exists(destination));
  expectNothingLeft();
}

TEST_F(ImageToolsTest, AToolThatFailsOrWritesNoPictureFailsAndReplacesNothing) {
  const fs::path destination = pictures / "existing.png";
  // Something must already be there to show that the destination is left alone until the tool's
  // output has been accepted. A tool writing straight to it would destroy the old result.
  testing::writeBytes(destination, "the old result");
  const fs::path garbage = dir / "garbage.txt";
  testing::writeBytes(garbage, "not a picture at all");
  struct Case {
    std::string name;
    std::optional<fs::path> writes;
    int exitCode;
  };
  for (const Case& c : {Case{"exit 4", png, 4}, Case{"nothing written", std::nullopt, 0},
                        Case{"garbage written", garbage, 0}, Case{"a JPEG for a PNG", jpeg, 0}}) {
    SCOPED_TRACE(c.name);
    InstalledTools tools;
    // The four cases separate the checks made on a run: the exit code even with a good PNG
    // written, the presence of an output, whether it is a picture, and whether it has the format
    // asked for.
    tools.tools[ExternalToolID::pngquant] = testing::toolAt(writeFakeTool(bin, "pngquant", c.writes, c.exitCode));
    const auto error = testing::errorOf(
        [&] { ImageToolCompressor::compress(url(png), url(destination), ImageFormat::png, 0.8, tools); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ExecutionError::Case::toolFailed);
    EXPECT_EQ(readBytes(destination), "the old result");
    expectNothingLeft();
  }
  // The same holds for the converter.
  InstalledTools webp;
  // A valid picture of the wrong kind, a PNG where WebP is due, so it is the format check of the
  // converter that has to refuse it.
  webp.tools[ExternalToolID::webp] = testing::toolAt(writeFakeTool(bin, "cwebp", png));
  const auto error = testing::errorOf(
      [&] { ImageToolConverter::toWebP(url(jpeg), url(pictures / "photo.webp"), webp); });
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, ExecutionError::toolFailed("cwebp", L10n::format("image.tool.noPicture %@", "WEBP")));
  EXPECT_FALSE(fs::exists(pictures / "photo.webp"));
  expectNothingLeft();
}

TEST_F(ImageToolsTest, PNGToolsReadOnlyPNGSources) {
  // A WebP, a BMP and a file without extension are written as PNG, but
  // pngquant must never see them.
  const fs::path fake = writeFakeTool(bin, "pngquant", png);
  InstalledTools tools;
  tools.tools[ExternalToolID::pngquant] = testing::toolAt(fake);
  const fs::path webp = pictures / "pic.webp";
  const fs::path bmp = pictures / "pic.bmp";
  const fs::path bare = pictures / "pic";
  testing::writePicture(webp, {});
  testing::writePicture(bmp, {});
  // These two files show that name and content must both say PNG. The first is a true PNG without
  // an ending, the second has the ending but holds a JPEG, and both are turned away.
  fs::copy_file(png, bare);
  const fs::path misnamed = pictures / "really-a-jpeg.png";
  fs::copy_file(jpeg, misnamed);
  for (const fs::path& source : {webp, bmp, bare, misnamed}) {
    SCOPED_TRACE(source.filename().string());
    EXPECT_EQ(ImageToolCompressor::compress(url(source), url(pictures / "out.png"), ImageFormat::png, 0.8, tools),
              std::nullopt);
  }
  // The fake and its record are shared by all four sources and never reset, so an empty record
  // means none of them reached pngquant.
  EXPECT_TRUE(recordedArguments(fake).empty());
  EXPECT_FALSE(fs::exists(pictures / "out.png"));
}

TEST_F(ImageToolsTest, TurnedJPEGsAreLeftToTheImageService) {
  const fs::path turned = pictures / "turned.jpg";
  // jpegoptim is run with --strip-all, which would drop the orientation along with the other
  // metadata and leave the photo lying on its side.
  testing::writePicture(turned, turnedSpec(6));
  for (ExternalToolID tool : {ExternalToolID::jpegoptim, ExternalToolID::mozjpeg}) {
    SCOPED_TRACE(std::string(rawValue(tool)));
    EXPECT_EQ(ImageToolCompressor::compress(url(turned), url(pictures / "out.jpg"), ImageFormat::jpeg, 0.8,
                                            testing::realTools({tool})),
              std::nullopt);
    EXPECT_FALSE(fs::exists(pictures / "out.jpg"));
  }
}

TEST_F(ImageToolsTest, WebPNeedsCwebpAndRedrawsWhatItCannotRead) {
  // Unlike compress, which returns nullopt when no tool applies, the converter throws when cwebp
  // is absent.
  EXPECT_EQ(testing::errorOf([&] { ImageToolConverter::toWebP(url(jpeg), url(pictures / "a.webp"), {}); }),
            ExecutionError::toolFailed("cwebp", "image.needsWebP"));
  const fs::path sample = dir / "sample.webp";
  testing::writePicture(sample, {});
  const fs::path fake = writeFakeTool(bin, "cwebp", sample);
  InstalledTools tools;
  tools.tools[ExternalToolID::webp] = testing::toolAt(fake);
  const fs::path bmp = pictures / "pic.bmp";
  const fs::path turned = pictures / "turned.jpg";
  testing::writePicture(bmp, {});
  testing::writePicture(turned, turnedSpec(3));
  // The BMP is redrawn for its format, the turned JPEG for its orientation: "-metadata icc"
  // carries only the colour profile over, so the turn has to be in the pixels before cwebp reads
  // them.
  for (const fs::path& source : {bmp, turned}) {
    SCOPED_TRACE(source.filename().string());
    ImageToolConverter::toWebP(url(source), url(pictures / "out.webp"), tools);
    const auto args = recordedArguments(fake);
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(fs::path(args[5]).extension(), ".png");
    // The redrawn PNG lies in a private folder inside scratch, not beside the user's picture, and
    // expectNothingLeft below checks that it is gone.
    EXPECT_EQ(fs::path(args[5]).parent_path().parent_path(), scratch);
  }
  expectNothingLeft();
}

TEST_F(ImageToolsTest, OxipngFollowsPngquantAndOnlyWarnsWhenItFails) {
  const fs::path destination = pictures / "out.png";
  InstalledTools tools = testing::realTools({ExternalToolID::pngquant});
  const fs::path oxipng = writeFakeTool(bin, "oxipng", std::nullopt, 1);
  tools.tools[ExternalToolID::oxipng] = testing::toolAt(oxipng);
  // The result still counts as pngquant's: the failed second step neither throws nor takes the
  // finished picture away.
  EXPECT_EQ(ImageToolCompressor::compress(url(png), url(destination), ImageFormat::png, 0.8, tools),
            ExternalToolID::pngquant);
  const auto args = recordedArguments(oxipng);
  // Five options and one path, with no --out: oxipng works in place on pngquant's scratch output,
  // before that file becomes the destination.
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
            (std::vector<std::string>{"-o", "2", "--strip", "safe", "--quiet"}));
  EXPECT_TRUE(isScratchOf(args[5], pictures, ".png"));
  EXPECT_EQ(mimeOf(destination), "image/png");
  expectNothingLeft();
}

// jpegoptim takes many files: the photos of one call go to one run of it.
// A run that fails is retried photo by photo, so the failure is the one
// photo's and the others still get their result.
TEST_F(ImageToolsTest, JpegoptimCompressesManyPhotosInOneRunAndAFailureStaysWithItsPhoto) {
  constexpr int photos = 5;
  std::vector<ImageToolCompressor::Job> jobs;
  for (int i = 1; i <= photos; ++i) {
    const fs::path photo = pictures / ("photo-" + std::to_string(i) + ".jpg");
    testing::PictureSpec spec;
    // Widths run from 121 to 125. The wrapper script finds the poisoned photo by comparing bytes,
    // so two equal photos would both be refused.
    spec.width = 120 + i;  // each photo its own bytes
    testing::writePicture(photo, spec);
    jobs.push_back({url(photo), url(pictures / ("out-" + std::to_string(i) + ".jpg")), ImageFormat::jpeg});
  }
  // The real jpegoptim, counted; it "cannot read" a file with the poison's bytes.
  const fs::path poison = dir / "poison.jpg";
  const fs::path runs = dir / "runs";
  const fs::path tool = bin / "jpegoptim";
  // The comparison must come before the real jpegoptim, which rewrites the copies and would change
  // their bytes. The real tool then still works on all files, and the script exits with an error
  // afterwards, so a poisoned batch fails although its other photos were done. With no poison file
  // cmp matches nothing.
  testing::writeBytes(tool, "#!/bin/sh\necho run >> '" + runs.string() +
                                "'\nfailed=\nfor a in \"$@\"; do case \"$a\" in -*) ;; *) if cmp -s \"$a\" '" +
                                poison.string() +
                                "'; then echo \"cannot read $(basename \"$a\")\" >&2; failed=1; fi;; esac; done\n"
                                "/usr/bin/jpegoptim \"$@\" || exit $?\n[ -z \"$failed\" ]\n");
  fs::permissions(tool, fs::perms::owner_all);
  InstalledTools tools;
  tools.tools[ExternalToolID::jpegoptim] = testing::toolAt(tool);
  // The script adds one line for each start. A missing file cannot be opened and counts as 0.
  const auto runCount = [&] {
    std::ifstream in(runs);
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  };

  struct Case {
    const char* label;
    std::optional<int> poisoned;  // the job the tool fails
    int runs;
  };
  // The index 2 is the third job, photo-3.jpg. Its case expects 6 runs: the one for all five
  // photos, which fails, and then one for each photo.
  for (const Case& c : {Case{"every photo read", std::nullopt, 1}, Case{"the third refused", 2, 1 + photos}}) {
    SCOPED_TRACE(c.label);
    // The run count, the poison and the results of the case before would all falsify this one, so
    // each case starts without them.
    fs::remove(runs);
    fs::remove(poison);
    for (const auto& job : jobs) fs::remove(job.destination.path());
    if (c.poisoned) fs::copy_file(jobs[*c.poisoned].source.path(), poison);
    const auto outcomes = ImageToolCompressor::compressAll(jobs, 0.6, tools);
    ASSERT_EQ(outcomes.size(), jobs.size());
    EXPECT_EQ(runCount(), c.runs);
    for (int i = 0; i < photos; ++i) {
      const auto& job = jobs[static_cast<std::size_t>(i)];
      const auto& outcome = outcomes[static_cast<std::size_t>(i)];
      // An empty optional equals no number, so in the case without poison every photo goes on to
      // the checks for success.
      if (c.poisoned == i) {
        ASSERT_TRUE(outcome.error);
        EXPECT_FALSE(outcome.tool);
        EXPECT_FALSE(fs::exists(job.destination.path()));
        // The error is kept as an exception_ptr and must be rethrown to be read. Any type other
        // than ExecutionError escapes this catch and fails the test.
        try {
          std::rethrow_exception(outcome.error);
        } catch (const ExecutionError& error) {
          EXPECT_EQ(error.errorCase(), ExecutionError::Case::toolFailed);
          // The name is what the script printed from the path it was given, so the private copies
          // of a batch keep their source's name and the user reads a name they know.
          EXPECT_NE(error.errorDescription().find("cannot read photo-3.jpg"), std::string::npos)
              << error.errorDescription();
        }
        continue;
      }
      EXPECT_FALSE(outcome.error) << i;
      EXPECT_EQ(outcome.tool, ExternalToolID::jpegoptim) << i;
      EXPECT_EQ(mimeOf(job.destination.path()), "image/jpeg") << i;
      EXPECT_LT(fs::file_size(job.destination.path()), fs::file_size(job.source.path())) << i;
    }
    expectNothingLeft();
  }
  // The stop is asked for before the call. It is thrown for the whole call and not stored in the
  // outcome of each photo, as a tool's failure is.
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_THROW(ImageToolCompressor::compressAll(jobs, 0.6, tools, stopped.get_token()), CancellationError);
  expectNothingLeft();
}

TEST_F(ImageToolsTest, AStopEndsAHangingToolAtOnce) {
  // The fake says it is up through one pipe, then waits forever on another
  // that nobody writes.
  const fs::path up = dir / "up";
  const fs::path never = dir / "never";
  ASSERT_EQ(::mkfifo(up.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(never.c_str(), 0600), 0);
  const fs::path hanging = bin / "pngquant";
  {
    // The inner block closes the script before it is run; a file still open for writing may be
    // incomplete, and Linux refuses to execute it.
    std::ofstream script(hanging);
    script << "#!/bin/sh\necho up > '" << up.string() << "'\ncat '" << never.string() << "'\n";
  }
  ::chmod(hanging.c_str(), 0755);
  InstalledTools tools;
  tools.tools[ExternalToolID::pngquant] = testing::toolAt(hanging);
  std::stop_source stop;
  // A plain bool is enough: the worker writes it and this thread reads it only after join, which
  // orders the two.
  bool cancelled = false;
  std::thread worker([&] {
    try {
      ImageToolCompressor::compress(url(png), url(pictures / "out.png"), ImageFormat::png, 0.8, tools,
                                    stop.get_token());
    } catch (const CancellationError&) {
      cancelled = true;
    }
  });
  {
    // Opening a pipe for reading waits until the other end is opened for writing, so the stop
    // below is sent while the tool is running, with no sleep or guessed delay.
    std::ifstream started(up);
    std::string line;
    std::getline(started, line);
    EXPECT_EQ(line, "up");
  }
  stop.request_stop();
  // Nobody writes to the second pipe, so the script cannot finish by itself, and the worker
  // returns because the stop ended it.
  worker.join();
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(fs::exists(pictures / "out.png"));
  expectNothingLeft();
}

}  // namespace
}  // namespace palvex
