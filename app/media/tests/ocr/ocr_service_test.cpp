/*
 * Recognizes text in pictures drawn for each test and compares the exact text and line count.
 * Other tests release caches or idle engines between two recognitions and expect the same reading
 * again, using the process's own memory maps to see whether the recognizer's code is loaded.
 * Language tags, unusable inputs, missing models and cancellation are checked as well. Loaded
 * libraries and caches belong to the process, so they can carry over from one test to the next.
 */
#include "palvex/media/OCRService.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "PictureFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/ImageServiceError.hpp"
#include "palvex/media/MediaEngineRelease.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }
const std::vector<std::string> kEnglish{"en-US"};

TEST(OCRService, languagesAndTheirModels) {
  // Vectors compare position by position, so the order of the languages is fixed here too.
  EXPECT_EQ(OCRService::defaultLanguages(),
            (std::vector<std::string>{"zh-Hans", "zh-Hant", "en-US", "ja-JP", "ko-KR"}));
  struct Case {
    const char* tag;
    std::optional<std::string> model;
  };
  // Case, separator and region do not matter for English: "EN_gb" gives "eng" just as "en" does.
  // For Chinese the script or region decides, so "zh-CN" gives "chi_sim" and "zh-TW" gives
  // "chi_tra". An unknown or empty tag gives no model instead of a default.
  const Case cases[] = {
      {"en-US", "eng"},     {"en", "eng"},          {"EN_gb", "eng"},      {"zh-Hans", "chi_sim"},
      {"zh-CN", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"zh-TW", "chi_tra"},  {"ja-JP", "jpn"},
      {"ko-KR", "kor"},     {"de-DE", "deu"},       {"tlh", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(OCRService::modelName(c.tag), c.model);
  }
}

TEST(OCRService, readsEachLineOfAnUprightOrTaggedPicture) {
  testing::TempDir dir;
  testing::writeTextLine(dir / "first.png", "Quarterly report");
  testing::writeTextLine(dir / "second.png", "Revenue grew 12 percent");
  testing::writeTextLine(dir / "third.png", "Costs fell sharply");
  testing::composePictures(dir / "page.png", {dir / "first.png", dir / "second.png", dir / "third.png"}, true);
  // Stored sideways, tagged to be shown upright.
  testing::writeTextLine(dir / "sideways.jpg", "Quarterly report", 0, true);

  const OCRService::Result page = OCRService::recognize(url(dir / "page.png"), OCRService::defaultLanguages());
  // Lines are joined by newlines with none after the last: three lines make two newlines and a
  // count of 3. The text is English, but all default languages are active, so the other models
  // must not disturb the reading.
  EXPECT_EQ(page, (OCRService::Result{"Quarterly report\nRevenue grew 12 percent\nCosts fell sharply", 3}));

  const OCRService::Result sideways = OCRService::recognize(url(dir / "sideways.jpg"), kEnglish);
  EXPECT_EQ(sideways, (OCRService::Result{"Quarterly report", 1}));
}

TEST(OCRService, readsAsBeforeOnceItsCachesAreReleased) {
  testing::TempDir dir;
  testing::writeTextLine(dir / "line.png", "Revenue grew 12 percent");
  OCRService::releaseCaches();  // nothing loaded yet: does nothing
  // Both readings are held against this literal and not against each other, so a mistake made
  // twice would still fail.
  const OCRService::Result expected{"Revenue grew 12 percent", 1};
  EXPECT_EQ(OCRService::recognize(url(dir / "line.png"), kEnglish), expected);
  OCRService::releaseCaches();
  EXPECT_EQ(OCRService::recognize(url(dir / "line.png"), kEnglish), expected) << "the word lists load again";
  OCRService::releaseCaches();
}

// The resident KiB of the recognizer library's code.
long recognizerCodeKiB() {
  std::istringstream smaps(testing::readFile("/proc/self/smaps"));
  std::string line;
  // Carries the verdict on a mapping's first line over to the field lines below it, until the next
  // mapping starts.
  bool inside = false;
  long total = 0;
  while (std::getline(smaps, line)) {
    // A mapping's first line starts "start-end perms"; its fields "Key:".
    const std::size_t space = line.find(' ');
    // In "7f00-8f00 r-xp 00000000 08:01" the hyphen is at 4, the first space at 9 and the first
    // colon at 26, so it is a first line. In "Rss:   120 kB" the colon at 3 comes before the space
    // at 4, so it is a field.
    if (line.find('-') < space && line.find(':') > space) {
      // Only the executable mapping counts; the library's data and read-only mappings are left
      // out. The name is matched without its end, so a version suffix does not matter.
      inside = line.find(" r-xp ") != std::string::npos && line.find("/libtesseract.so") != std::string::npos;
    } else if (inside && line.starts_with("Rss:")) {
      // Skips the four characters of "Rss:"; strtol then passes over the blanks and stops at the
      // unit, so "Rss:   120 kB" adds 120.
      total += std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  // Zero means either that the library is not mapped or that none of its code pages are in memory.
  return total;
}

TEST(OCRService, readsAsBeforeOnceTheIdleEnginesAreLetGo) {
  testing::TempDir dir;
  testing::writeTextLine(dir / "line.png", "Revenue grew 12 percent");
  const OCRService::Result expected{"Revenue grew 12 percent", 1};
  EXPECT_EQ(OCRService::recognize(url(dir / "line.png"), kEnglish), expected);
  // Without code resident at this point, the zero expected after the release would prove nothing.
  ASSERT_GT(recognizerCodeKiB(), 0);
  releaseIdleMediaEngines();
  EXPECT_EQ(recognizerCodeKiB(), 0) << "the recognizer's code stays resident";
  EXPECT_EQ(OCRService::recognize(url(dir / "line.png"), kEnglish), expected);
  EXPECT_GT(recognizerCodeKiB(), 0);
}

// The recognizer's libraries come with the first recognition: letting go
// before one loads nothing. Checked in a process of its own (the test program
// run again), since earlier tests may have loaded them.
TEST(OCRService, releasingCachesBeforeAnyRecognitionLoadsNothing) {
  // The "fast" style merely forks, and a forked child inherits every library its parent has
  // mapped.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        OCRService::releaseCaches();
        releaseIdleMediaEngines();
        const std::string maps = testing::readFile("/proc/self/maps");
        const bool loaded = maps.find("palvex-media-engines") != std::string::npos ||
                            maps.find("libtesseract") != std::string::npos;
        std::exit(loaded ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OCRService, readsGreyColourAndTransparentPixelsAlike) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    testing::TextPixels pixels;
  };
  // Transparent ground reads as white paper; 16-bit grey as 8-bit.
  const Case cases[] = {
      {"grey-alpha.png", testing::TextPixels::greyInkInAlpha},
      {"rgba.png", testing::TextPixels::colourInkInAlpha},
      {"colour.png", testing::TextPixels::colourOnColour},
      {"grey16.png", testing::TextPixels::grey16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeTextLine(dir / c.name, "Revenue grew 12 percent", c.pixels);
    const testing::LoadedPicture written = testing::loadPicture(dir / c.name);
    // Confirms that the fixture really stored the layout under test: grey with alpha has 2 bands,
    // 16-bit grey 1, colour 3 and colour with alpha 4. Otherwise a correct reading could come from
    // a picture that never exercised the case.
    EXPECT_EQ(written.bands, c.pixels == testing::TextPixels::greyInkInAlpha   ? 2
                             : c.pixels == testing::TextPixels::grey16         ? 1
                             : c.pixels == testing::TextPixels::colourOnColour ? 3
                                                                               : 4);
    EXPECT_EQ(OCRService::recognize(url(dir / c.name), kEnglish), (OCRService::Result{"Revenue grew 12 percent", 1}));
  }
}

TEST(OCRService, aBlankPictureHasNoLines) {
  testing::TempDir dir;
  testing::writeDisc(dir / "blank.png", 200, 100, false);
  // Finding no text is a result and not an error, and it counts as 0 lines, not as one empty line.
  EXPECT_EQ(OCRService::recognize(url(dir / "blank.png"), kEnglish), (OCRService::Result{"", 0}));
}

TEST(OCRService, failures) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  std::ofstream(dir / "notes.png") << "not a picture";
  testing::writeTextLine(dir / "line.png", "Hello");

  try {
    OCRService::recognize(url(dir / "notes.png"), kEnglish);
    // Records the failure without leaving the test, so the remaining cases still run.
    ADD_FAILURE() << "recognized";
  } catch (const ImageServiceError& error) {
    EXPECT_EQ(error, ImageServiceError::unreadable(url(dir / "notes.png")));
  }
  try {
    // Neither tag has a model, so there is nothing to recognize with; the error carries the
    // requested tags joined by a comma and a space.
    OCRService::recognize(url(dir / "line.png"), {"tlh", "xx-YY"});
    ADD_FAILURE() << "recognized";
  } catch (const OCRServiceError& error) {
    EXPECT_EQ(error, OCRServiceError::noLanguages("tlh, xx-YY"));
    EXPECT_STREQ(error.what(), "ocr.error.noLanguages %@(tlh, xx-YY)");
  }
  // A model that is not installed is skipped while another is there.
  testing::TempDir models;
  fs::copy_file("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata", models / "eng.traineddata");
  // The folder holds only the English model, so Japanese has a model name but no file. The
  // variable is declared after the folder and therefore goes out of scope before it.
  testing::ScopedEnv prefix("TESSDATA_PREFIX", models.path().string());
  EXPECT_EQ(OCRService::recognize(url(dir / "line.png"), {"ja-JP", "en-US"}).text, "Hello");
  // Both tags map to known models, yet with none of them installed the call fails instead of
  // returning empty text.
  EXPECT_THROW(OCRService::recognize(url(dir / "line.png"), {"ja-JP", "zh-Hans"}), OCRServiceError);

  std::stop_source stop;
  // The stop is requested before the call, and picture and model are both usable, so cancellation
  // is the only reason left to throw.
  stop.request_stop();
  EXPECT_THROW(OCRService::recognize(url(dir / "line.png"), kEnglish, stop.get_token()), CancellationError);
}

}  // namespace
}  // namespace palvex
