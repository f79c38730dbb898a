/*
 * Exercises PDFService on documents and pictures built in a temporary folder: reading facts and
 * text, extracting, splitting, merging, compressing, rendering, recognizing text and making a
 * document from pictures. Written documents are mostly checked by reading them back through info,
 * extractText or render, so a fault in one of those readers can also fail the tests of the
 * writers. Expected failures go through errorOf and are compared as PDFServiceError values, while
 * folder listings and holdsScratch check that no partial output stays behind.
 */
#include "palvex/media/PDFService.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "PDFFixtures.hpp"
#include "PictureFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/media/OCRServiceError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::writeFile;

// string() gives the path's native bytes on POSIX, which the test with names that are not UTF-8
// depends on.
FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

// Looks for the prefix that AtomicOutput gives its scratch names. Tests use it where the folder
// rightly holds other files, so that they need not list them all.
bool holdsScratch(const fs::path& folder) {
  for (const std::string& name : namesIn(folder)) {
    if (name.starts_with(AtomicOutput::scratchPrefix)) return true;
  }
  return false;
}

// Runs `call` and returns the PDFServiceError it throws (fails the test otherwise).
PDFServiceError errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const PDFServiceError& error) {
    return error;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "other error: " << error.what();
    // This value only satisfies the return type. The test has already failed through ADD_FAILURE,
    // which matters most for a caller that expects noImages: its own comparison would pass here.
    return PDFServiceError::noImages();
  }
  ADD_FAILURE() << "no error";
  return PDFServiceError::noImages();
}

// The mean difference per byte between the first page of `document`, drawn at
// one pixel per point, and the picture upright.
double pageDifference(const fs::path& document, const fs::path& picture) {
  // Scale 1 draws one pixel per point, so equal sizes also show that the page measures as many
  // points as the upright picture has pixels.
  const Picture page = PDFService::render(1, url(document), 1);
  const Picture upright = ImageService::uprightImage(url(picture));
  // The loop below indexes both buffers by the page's size, so it may only run once the sizes are
  // known to agree.
  if (page.width != upright.width || page.height != upright.height || page.pixels.size() != upright.pixels.size()) {
    ADD_FAILURE() << "page " << page.width << "x" << page.height << ", picture " << upright.width << "x"
                  << upright.height;
    // 255 is the largest difference a byte can have, so the caller's own limit, such as 6.0, fails
    // as well.
    return 255;
  }
  double difference = 0;
  for (std::size_t i = 0; i < page.pixels.size(); ++i)
    difference += std::abs(int(page.pixels[i]) - int(upright.pixels[i]));
  return difference / static_cast<double>(page.pixels.size());
}

class PDFServiceTest : public ::testing::Test {
 protected:
  // A document whose pages read "Page 1" ... "Page n".
  fs::path numbered(const std::string& name, int pages) {
    // The numbers start at 1 like the service's page numbers, so text found in a result tells
    // which source page it came from.
    std::vector<std::string> texts;
    for (int page = 1; page <= pages; ++page) texts.push_back("Page " + std::to_string(page));
    const fs::path path = dir_ / name;
    testing::makeTextPDF(path, texts);
    return path;
  }
  // nullopt sets no page limit. Pages come back joined by a blank line, as in "Page 2\n\nPage 3".
  std::string textOf(const fs::path& path) { return PDFService::extractText(url(path), std::nullopt); }

  // While this lives, messages come out as a key with its arguments instead of a sentence; the
  // test of bad documents compares one in that form.
  L10n::ScopedTestMode keys_;
  testing::TempDir dir_;
};

TEST_F(PDFServiceTest, infoReportsPagesEncryptionAndTitle) {
  testing::makeTextPDF(dir_ / "titled.pdf", {"a", "b", "c"}, 612, 792, "Quarterly report");
  testing::makeTextPDF(dir_ / "plain.pdf", {"a"});
  testing::makeEmptyPDF(dir_ / "empty.pdf");
  // Encrypted against changes only: opens without a password.
  testing::encryptPDF(dir_ / "plain.pdf", dir_ / "protected.pdf", "", "owner-secret");
  struct Case {
    const char* name;
    PDFInfo expected;
  };
  // A document without pages is a valid answer here, with a count of 0, although merge, compress
  // and recognizeText refuse one. protected.pdf has an empty user password, so it is reported as
  // encrypted yet opens; one that needs a password fails instead, as locked.pdf does in the next
  // test.
  for (const Case& c : {Case{"titled.pdf", {3, false, "Quarterly report"}}, Case{"plain.pdf", {1, false, {}}},
                        Case{"empty.pdf", {0, false, {}}}, Case{"protected.pdf", {1, true, {}}}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PDFService::info(url(dir_ / c.name)), c.expected);
  }
}

// Every operation that reads a document refuses what is not a readable PDF
// with the error naming that file, leaves it byte for byte as it was and
// leaves nothing in the output folder.
TEST_F(PDFServiceTest, badDocumentsFailWithTheirErrorAndChangeNothing) {
  const fs::path good = numbered("good.pdf", 4);
  const std::string goodBytes = readFile(good);
  // The fixed seed makes the noise the same in each run, so a failure can be repeated.
  std::mt19937 random(16);
  std::string noise(20000, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  writeFile(dir_ / "random.pdf", noise);
  // The lost half includes the end of the file, where a PDF keeps the pointer to its
  // cross-reference table.
  writeFile(dir_ / "truncated.pdf", goodBytes.substr(0, goodBytes.size() / 2));
  writeFile(dir_ / "header-only.pdf", "%PDF-1.7\n");
  // Unlike protected.pdf above, this one has a user password that is not empty, so it cannot be
  // opened without it and must give the encrypted kind rather than unreadable.
  testing::encryptPDF(good, dir_ / "locked.pdf", "user-secret", "owner-secret");
  const fs::path out = dir_ / "out";
  fs::create_directory(out);

  struct Input {
    const char* name;
    PDFServiceError::Kind kind;
  };
  struct Operation {
    const char* name;
    std::function<void(const FileURL&)> call;
  };
  const FileURL destination = url(out / "result.pdf");
  // The writers all aim into the out folder, so one listing of it reveals output from any of them.
  // The merge puts the bad file after a good one: the error must name the second source, not the
  // first and not the destination.
  const std::vector<Operation> operations{
      {"info", [](const FileURL& file) { PDFService::info(file); }},
      {"extract",
       [&](const FileURL& file) {
         PDFService::extract({1, 1}, file, destination);
       }},
      {"split",
       [&](const FileURL& file) {
         PDFService::splitIntoPages(file,
                                    [&](std::int64_t page) { return url(out / (std::to_string(page) + ".pdf")); });
       }},
      {"render", [](const FileURL& file) { PDFService::render(1, file, 1); }},
      {"compress", [&](const FileURL& file) { PDFService::compress(file, destination); }},
      {"text", [](const FileURL& file) { PDFService::extractText(file, std::nullopt); }},
      {"merge, second source",
       [&](const FileURL& file) {
         PDFService::merge({url(good), file}, destination);
       }},
  };
  // missing.pdf is deliberately not created. An empty string stands for its contents before and
  // after the call, so an operation that put contents there would be noticed.
  for (const Input& input : {Input{"random.pdf", PDFServiceError::Kind::unreadable},
                             Input{"truncated.pdf", PDFServiceError::Kind::unreadable},
                             Input{"header-only.pdf", PDFServiceError::Kind::unreadable},
                             Input{"missing.pdf", PDFServiceError::Kind::unreadable},
                             Input{"locked.pdf", PDFServiceError::Kind::encrypted}}) {
    const fs::path source = dir_ / input.name;
    // Read once before the operations run, so damage done by one of them is compared with the
    // original bytes and not with an already changed file.
    const std::string before = fs::exists(source) ? readFile(source) : std::string();
    for (const Operation& operation : operations) {
      SCOPED_TRACE(std::string(input.name) + " / " + operation.name);
      // Only the kind and the file are compared, since these must be the same whichever operation
      // met the bad document.
      const PDFServiceError error = errorOf([&] { operation.call(url(source)); });
      EXPECT_EQ(error.kind(), input.kind);
      EXPECT_EQ(error.file(), url(source));
      EXPECT_EQ(fs::exists(source) ? readFile(source) : std::string(), before);
      EXPECT_TRUE(namesIn(out).empty());
    }
  }
  // good.pdf was the first source of each failed merge, so it has to come through unchanged too.
  EXPECT_EQ(readFile(good), goodBytes);
  // In test mode the message shows its key and the argument, which is the bare file name and not
  // the whole path.
  EXPECT_EQ(std::string(PDFServiceError::encrypted(url(dir_ / "locked.pdf")).what()),
            "pdf.error.encrypted %@(locked.pdf)");
}

TEST_F(PDFServiceTest, extractCopiesARangeAndChecksItAgainstTheDocument) {
  const fs::path source = numbered("five.pdf", 5);
  const fs::path destination = dir_ / "part.pdf";
  // The destination already exists, so the extract has to replace it; the page count and text
  // below could not come from this old content.
  writeFile(destination, "an older result");
  // Ranges count from 1 and include both ends, so {2, 3} takes two pages of the five.
  PDFService::extract({2, 3}, url(source), url(destination));
  EXPECT_EQ(PDFService::info(url(destination)).pageCount, 2);
  EXPECT_EQ(textOf(destination), "Page 2\n\nPage 3");

  // Page 0 lies before the first page. The error spells the range out from its numbers, "0-3",
  // since no typed text exists to quote.
  EXPECT_EQ(errorOf([&] {
              PDFService::extract({0, 3}, url(source), url(dir_ / "x.pdf"));
            }),
            PDFServiceError::invalidRange("0-3"));
  // Page 6 is past the end of five pages. The range is refused as a whole and not shortened to
  // 4-5.
  EXPECT_EQ(errorOf([&] {
              PDFService::extract({4, 6}, url(source), url(dir_ / "x.pdf"));
            }),
            PDFServiceError::invalidRange("4-6"));
  // A locked document fails as locked before its range is looked at.
  testing::encryptPDF(source, dir_ / "locked.pdf", "user-secret", "owner-secret");
  // 0-3 would be invalid for any document, so getting the encrypted error shows which check comes
  // first.
  EXPECT_EQ(errorOf([&] {
              PDFService::extract({0, 3}, url(dir_ / "locked.pdf"), url(dir_ / "x.pdf"));
            }),
            PDFServiceError::encrypted(url(dir_ / "locked.pdf")));
  // All three refusals aimed at x.pdf, so one check here covers them.
  EXPECT_FALSE(fs::exists(dir_ / "x.pdf"));
  EXPECT_FALSE(holdsScratch(dir_.path()));
}

TEST_F(PDFServiceTest, splitWritesOneDocumentPerPageWhereNamingSays) {
  const fs::path source = numbered("three.pdf", 3);
  // The service calls this with page numbers that start at 1. The same function then gives the
  // expected names below.
  const auto naming = [&](std::int64_t page) { return url(dir_ / ("page-" + std::to_string(page) + ".pdf")); };
  const std::vector<FileURL> written = PDFService::splitIntoPages(url(source), naming);
  // The returned list follows page order. It is asserted because the loop reads these files back.
  ASSERT_EQ(written, (std::vector<FileURL>{naming(1), naming(2), naming(3)}));
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(PDFService::info(naming(page)).pageCount, 1);
    EXPECT_EQ(textOf(naming(page).path()), "Page " + std::to_string(page));
  }
  EXPECT_FALSE(holdsScratch(dir_.path()));

  testing::makeEmptyPDF(dir_ / "empty.pdf");
  // Nothing to split is a success with an empty list, not an error.
  EXPECT_TRUE(PDFService::splitIntoPages(url(dir_ / "empty.pdf"), naming).empty());
}

// File names are bytes: a name that is not UTF-8 reaches the helper and the
// result as it is.
TEST_F(PDFServiceTest, namesThatAreNotUTF8AreKept) {
  // The byte E9 followed by a full stop is not valid UTF-8, so converting or checking the name as
  // text on the way would change it or fail.
  const fs::path source = numbered("caf\xE9.pdf", 2);
  const fs::path destination = dir_ / "r\xE9sum\xE9.pdf";
  PDFService::merge({url(source)}, url(destination));
  EXPECT_EQ(PDFService::info(url(destination)).pageCount, 2);
  // Comparing the complete listing shows that both names kept their bytes and that no scratch file
  // remains.
  EXPECT_EQ(namesIn(dir_.path()), (std::set<std::string>{"caf\xE9.pdf", "r\xE9sum\xE9.pdf"}));
  // The byte FF cannot occur in UTF-8 at all. Here the name has to survive in the error as well,
  // since the comparison includes the file.
  writeFile(dir_ / "\xFF.pdf", "not a PDF");
  EXPECT_EQ(errorOf([&] { PDFService::info(url(dir_ / "\xFF.pdf")); }),
            PDFServiceError::unreadable(url(dir_ / "\xFF.pdf")));
}

TEST_F(PDFServiceTest, mergeJoinsEveryPageInOrder) {
  const fs::path first = numbered("first.pdf", 2);
  testing::makeTextPDF(dir_ / "second.pdf", {"Second A", "Second B", "Second C"}, 300, 400);
  const fs::path destination = dir_ / "merged.pdf";
  // The first document is listed twice and must appear twice: 2 + 3 + 2 gives the 7 pages expected
  // below. Sources are neither sorted nor reduced to distinct ones.
  PDFService::merge({url(first), url(dir_ / "second.pdf"), url(first)}, url(destination));
  EXPECT_EQ(PDFService::info(url(destination)).pageCount, 7);
  EXPECT_EQ(textOf(destination), "Page 1\n\nPage 2\n\nSecond A\n\nSecond B\n\nSecond C\n\nPage 1\n\nPage 2");
  EXPECT_FALSE(holdsScratch(dir_.path()));
}

TEST_F(PDFServiceTest, mergeWithoutPagesFailsNamingTheDestination) {
  testing::makeEmptyPDF(dir_ / "empty.pdf");
  const FileURL destination = url(dir_ / "merged.pdf");
  // Two ways to end up without pages: no source at all, and a source that is readable but has
  // none. The error names the destination in both, as an empty list offers no source to name.
  for (const std::vector<FileURL>& sources : {std::vector<FileURL>{}, std::vector<FileURL>{url(dir_ / "empty.pdf")}}) {
    SCOPED_TRACE(sources.size());
    EXPECT_EQ(errorOf([&] { PDFService::merge(sources, destination); }), PDFServiceError::empty(destination));
    EXPECT_EQ(namesIn(dir_.path()), std::set<std::string>{"empty.pdf"});
  }
}

TEST_F(PDFServiceTest, compressRewritesTheDocumentAndReportsItsSize) {
  testing::makeImagePDF(dir_ / "photo.pdf");
  const fs::path destination = dir_ / "small.pdf";
  // The returned number is the size of the written file in bytes, which the next line compares
  // with the file on disk.
  const std::int64_t size = PDFService::compress(url(dir_ / "photo.pdf"), url(destination));
  EXPECT_EQ(size, static_cast<std::int64_t>(fs::file_size(destination)));
  EXPECT_EQ(PDFService::info(url(destination)).pageCount, 1);
  // This holds for the picture document made here; the test does not show that any document gets
  // smaller.
  EXPECT_LT(size, static_cast<std::int64_t>(fs::file_size(dir_ / "photo.pdf")));

  testing::makeEmptyPDF(dir_ / "empty.pdf");
  // Compressing has a single source, so the error for a document without pages names that source,
  // where merge names its destination.
  EXPECT_EQ(errorOf([&] { PDFService::compress(url(dir_ / "empty.pdf"), url(dir_ / "x.pdf")); }),
            PDFServiceError::empty(url(dir_ / "empty.pdf")));
  EXPECT_FALSE(fs::exists(dir_ / "x.pdf"));
}

// No writer overwrites its own input, however the destination is spelled; it
// fails first with its write error. Nor does a folder that cannot be written
// leave anything behind.
TEST_F(PDFServiceTest, writersRefuseTheirOwnInputAndUnwritableFolders) {
  const fs::path source = numbered("doc.pdf", 2);
  const std::string before = readFile(source);
  // The link has a different path but leads to the source. Comparing the two paths as text would
  // miss this, and writing through the link could destroy the input.
  fs::create_symlink(source, dir_ / "alias.pdf");
  const FileURL alias = url(dir_ / "alias.pdf");
  // A path below a regular file cannot be created by any user, while a folder closed by permission
  // bits would still be open to root.
  writeFile(dir_ / "file", "a regular file");
  const FileURL blocked = url(dir_ / "file" / "out.pdf");
  testing::makePNG(dir_ / "picture.png", 40, 30);

  struct Case {
    const char* name;
    std::function<void(const FileURL& destination)> call;
  };
  // The makePDF case lists the document among its pictures so that the alias points at one of its
  // inputs. It is no picture, so picture.png comes along to give the call something readable;
  // otherwise noImages would be a possible outcome.
  const std::vector<Case> cases{
      {"extract",
       [&](const FileURL& d) {
         PDFService::extract({1, 1}, url(source), d);
       }},
      {"split", [&](const FileURL& d) { PDFService::splitIntoPages(url(source), [&](std::int64_t) { return d; }); }},
      {"merge", [&](const FileURL& d) { PDFService::merge({url(source)}, d); }},
      {"compress", [&](const FileURL& d) { PDFService::compress(url(source), d); }},
      {"makePDF",
       [&](const FileURL& d) {
         PDFService::makePDF({url(dir_ / "picture.png"), url(source)}, d, 1600);
       }},
  };
  for (const Case& c : cases) {
    for (const FileURL& destination : {alias, blocked}) {
      SCOPED_TRACE(std::string(c.name) + " to " + destination.path());
      // The error carries the destination as the caller spelled it, so for the alias it names the
      // link and not the file behind it.
      EXPECT_EQ(errorOf([&] { c.call(destination); }), PDFServiceError::writeFailed(destination));
      EXPECT_EQ(readFile(source), before);
      // The full listing catches a scratch file or a partial result, and also shows that the link
      // itself is still there.
      EXPECT_EQ(namesIn(dir_.path()), (std::set<std::string>{"alias.pdf", "doc.pdf", "file", "picture.png"}));
    }
  }
}

TEST_F(PDFServiceTest, extractTextTrimsPagesAndSkipsEmptyOnes) {
  // The second page holds only spaces. Trimming leaves it empty, and it must add neither text nor
  // an extra blank line.
  testing::makeTextPDF(dir_ / "doc.pdf", {"Alpha", "   ", "Gamma", "Delta"});
  const FileURL source = url(dir_ / "doc.pdf");
  struct Case {
    std::optional<std::int64_t> limit;
    std::string expected;
  };
  // The limit counts pages read, not pages that had text: 2 covers "Alpha" and the blank page and
  // so gives only "Alpha", while 3 reaches "Gamma". A limit of 0 reads nothing, and 99 simply ends
  // at the last page.
  for (const Case& c : {Case{std::nullopt, "Alpha\n\nGamma\n\nDelta"}, Case{0, ""}, Case{2, "Alpha"},
                        Case{3, "Alpha\n\nGamma"}, Case{99, "Alpha\n\nGamma\n\nDelta"}}) {
    // The -1 only labels the case without a limit in the trace.
    SCOPED_TRACE(c.limit.value_or(-1));
    EXPECT_EQ(PDFService::extractText(source, c.limit), c.expected);
  }
}

TEST_F(PDFServiceTest, renderDrawsThePageOnWhiteAtTheScale) {
  testing::makeTextPDF(dir_ / "letter.pdf", {"Hello"});
  // The rotation is stored with the page, and a renderer has to apply it: 612 by 792 points
  // becomes 792 by 612.
  testing::runQPDF({"--rotate=+90", (dir_ / "letter.pdf").string(), (dir_ / "turned.pdf").string()});
  // At scale 1 this page is 0.2 pixels wide. The picture must still be one pixel wide, not zero.
  testing::makeTextPDF(dir_ / "sliver.pdf", {""}, 0.2, 100);
  struct Case {
    const char* name;
    double scale;
    std::int64_t width, height;
  };
  // Sizes are points times scale: 612 x 2 = 1224 and 792 x 2 = 1584 for the first case, 306 and
  // 396 at half size.
  for (const Case& c : {Case{"letter.pdf", 2, 1224, 1584}, Case{"letter.pdf", 0.5, 306, 396},
                        Case{"turned.pdf", 1, 792, 612}, Case{"sliver.pdf", 1, 1, 100}}) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.scale));
    const Picture image = PDFService::render(1, url(dir_ / c.name), c.scale);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_FALSE(image.hasAlpha);
    // Three bytes per pixel with no padding between rows. This is an assertion because the lines
    // below index the buffer.
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(c.width * c.height * 3));
    // The corner is white; the text, where there is some, is dark.
    EXPECT_EQ(image.pixels[0], 255);
    EXPECT_EQ(image.pixels[1], 255);
    EXPECT_EQ(image.pixels[2], 255);
  }
  const Picture page = PDFService::render(1, url(dir_ / "letter.pdf"), 1);
  // White paper alone would have no zero byte, so finding one proves that the text was drawn.
  EXPECT_NE(std::count(page.pixels.begin(), page.pixels.end(), 0), 0);
  // The document has one page. Asking for a second fails as a rendering of that page, with its
  // number, and not as an invalid range.
  EXPECT_EQ(errorOf([&] { PDFService::render(2, url(dir_ / "letter.pdf"), 1); }),
            PDFServiceError::renderFailed(url(dir_ / "letter.pdf"), 2));
}

TEST_F(PDFServiceTest, makePDFGivesEachReadablePictureAnUprightPage) {
  testing::makePNG(dir_ / "small.png", 800, 600);
  testing::makePNG(dir_ / "large.png", 2400, 1800);
  testing::makePNG(dir_ / "wide.png", 4200, 100);
  // Orientation 6 means the stored picture is shown after a quarter turn, so 300 by 200 pixels
  // give a page of 200 by 300.
  testing::makeOrientedJPEG(dir_ / "sideways.jpg", 300, 200, 6);
  testing::PictureSpec scan;
  scan.width = 120;
  scan.height = 90;
  testing::writePicture(dir_ / "scan.bmp", scan);
  writeFile(dir_ / "broken.jpg", "not a picture");
  // A BMP whose pixel rows are cut off.
  writeFile(dir_ / "cut.bmp", readFile(dir_ / "scan.bmp").substr(0, 200));
  const fs::path destination = dir_ / "album.pdf";
  // Three of the seven inputs cannot be read: broken.jpg, missing.png and cut.bmp. They are left
  // out without an error, and the other four keep their order.
  PDFService::makePDF(
      {url(dir_ / "small.png"), url(dir_ / "broken.jpg"), url(dir_ / "large.png"), url(dir_ / "sideways.jpg"),
       url(dir_ / "missing.png"), url(dir_ / "cut.bmp"), url(dir_ / "scan.bmp")},
      url(destination), 1600);
  // At one pixel per point the drawn pages show the page sizes in points.
  ASSERT_EQ(PDFService::info(url(destination)).pageCount, 4);
  struct Size {
    std::int64_t width, height;
  };
  // Only large.png exceeds the limit of 1600: 2400 by 1800 shrinks by two thirds to 1600 by 1200.
  // Smaller pictures are not enlarged to reach it.
  const std::vector<Size> expected{{800, 600}, {1600, 1200}, {200, 300}, {120, 90}};
  for (std::size_t index = 0; index < expected.size(); ++index) {
    SCOPED_TRACE(index);
    const Picture page = PDFService::render(static_cast<std::int64_t>(index + 1), url(destination), 1);
    EXPECT_EQ(page.width, expected[index].width);
    EXPECT_EQ(page.height, expected[index].height);
  }
  // Without a page limit the page shows the picture's size, which is at most
  // 4096 pixels on the longer side.
  PDFService::makePDF({url(dir_ / "wide.png")}, url(dir_ / "wide.pdf"), 100000);
  // The longer side goes from 4200 to 4096, so the shorter becomes 100 x 4096 / 4200, about 97.5,
  // which is drawn as 98 pixels.
  const Picture wide = PDFService::render(1, url(dir_ / "wide.pdf"), 1);
  EXPECT_EQ(wide.width, 4096);
  EXPECT_EQ(wide.height, 98);
  EXPECT_FALSE(holdsScratch(dir_.path()));
}

TEST_F(PDFServiceTest, makePDFEmbedsAJPEGAsItIsAndTurnsItByThePage) {
  // Covers all eight EXIF orientations, mirrored ones included. From 5 to 8 the sides change
  // places, which the size check in pageDifference would notice if the page did not follow.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    testing::PictureSpec spec;
    spec.orientation = orientation;
    const fs::path photo = dir_ / ("photo-" + std::to_string(orientation) + ".jpg");
    testing::writePicture(photo, spec);
    const fs::path destination = dir_ / "photo.pdf";
    PDFService::makePDF({url(photo)}, url(destination), 1600);
    // The JPEG's bytes are in the document unchanged, and little else is.
    const std::string jpeg = readFile(photo);
    // Both files are held as raw bytes, so the search succeeds only if the complete JPEG, with its
    // metadata, sits in the document in one piece.
    const std::string document = readFile(destination);
    EXPECT_NE(document.find(jpeg), std::string::npos);
    // The allowance of 4000 bytes is for the structure around the picture; it keeps a sizeable
    // second copy from going unnoticed.
    EXPECT_LT(document.size(), jpeg.size() + 4000);
    // The page shows the picture upright, at one point per pixel.
    EXPECT_LT(pageDifference(destination, photo), 6.0);
  }
  EXPECT_FALSE(holdsScratch(dir_.path()));
}

TEST_F(PDFServiceTest, makePDFPassesPlainJPEGsThroughAndDecodesTheOthers) {
  using Colours = testing::PictureSpec::Colours;
  struct Case {
    const char* name;
    Colours colours;
    bool progressive;
    std::optional<int> orientation;
    bool profile;
    bool passedThrough;
  };
  // Grey and colour JPEGs without a profile go in as they are, whatever
  // their scans and orientation; inks and profiles need decoding.
  const Case cases[] = {
      {"colour.jpg", Colours::rgb, false, std::nullopt, false, true},
      {"grey.jpg", Colours::grey, false, std::nullopt, false, true},
      {"grey-sideways.jpg", Colours::grey, false, 6, false, true},
      {"progressive.jpg", Colours::rgb, true, std::nullopt, false, true},
      {"progressive-transversed.jpg", Colours::rgb, true, 7, false, true},
      {"progressive-grey-turned.jpg", Colours::grey, true, 3, false, true},
      {"cmyk.jpg", Colours::cmyk, false, std::nullopt, false, false},
      {"cmyk-sideways.jpg", Colours::cmyk, false, 8, false, false},
      {"profile.jpg", Colours::rgb, false, 5, true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::PictureSpec spec;
    // The sides differ, so a page that failed to turn would already differ in size and not only in
    // its pixels.
    spec.width = 90;
    spec.height = 60;
    spec.colours = test.colours;
    spec.progressive = test.progressive;
    spec.orientation = test.orientation;
    spec.icc = test.profile;
    const fs::path photo = dir_ / test.name;
    testing::writePicture(photo, spec);
    const fs::path destination = dir_ / "photo.pdf";
    PDFService::makePDF({url(photo)}, url(destination), 1600);
    // Checked both ways: a JPEG in inks or with a profile must not be found as it was, since its
    // bytes alone are not meant to go in.
    EXPECT_EQ(readFile(destination).find(readFile(photo)) != std::string::npos, test.passedThrough);
    // Whichever way the picture went in, the page has to look like the upright picture.
    EXPECT_LT(pageDifference(destination, photo), 6.0);
  }
}

TEST_F(PDFServiceTest, makePDFLeavesOutJPEGsCutShort) {
  struct Case {
    const char* name;
    bool progressive;
    std::function<std::string(const std::string&)> cut;
    bool kept;
  };
  // Where the last scan starts.
  const auto lastScan = [](const std::string& jpeg) { return jpeg.rfind("\xFF\xDA"); };
  // What decides is the end marker, the last two bytes FF D9. Cutting just those leaves a picture
  // out, while the final case loses half of its last scan, gets the marker back and is kept. With
  // a scan starting at byte 600 of 5000, the cut falls at 2800.
  const Case cases[] = {
      {"in the header", false, [](const std::string& jpeg) { return jpeg.substr(0, 120); }, false},
      {"in the scan", false,
       [&](const std::string& jpeg) { return jpeg.substr(0, (lastScan(jpeg) + jpeg.size()) / 2); }, false},
      {"before the end marker", false, [](const std::string& jpeg) { return jpeg.substr(0, jpeg.size() - 2); }, false},
      {"in a progressive file", true, [](const std::string& jpeg) { return jpeg.substr(0, jpeg.size() / 2); }, false},
      {"before a progressive file's end marker", true,
       [](const std::string& jpeg) { return jpeg.substr(0, jpeg.size() - 2); }, false},
      // A scan that ends early but is closed by the end marker: a reader
      // shows the rest grey, as the picture's decoder does.
      {"in the scan, the end marker kept", false,
       [&](const std::string& jpeg) { return jpeg.substr(0, (lastScan(jpeg) + jpeg.size()) / 2) + "\xFF\xD9"; }, true},
  };
  // This readable picture gives the album a page in each case; without it, leaving out the JPEG
  // would end in noImages and there would be no document to inspect.
  testing::makePNG(dir_ / "drawing.png", 80, 60);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::PictureSpec spec;
    spec.width = 120;
    spec.height = 90;
    spec.progressive = test.progressive;
    const fs::path whole = dir_ / "whole.jpg";
    testing::writePicture(whole, spec);
    const std::string cut = test.cut(readFile(whole));
    writeFile(dir_ / "cut.jpg", cut);
    const fs::path destination = dir_ / "album.pdf";
    PDFService::makePDF({url(dir_ / "cut.jpg"), url(dir_ / "drawing.png")}, url(destination), 1600);
    // The drawing accounts for one page, and the JPEG adds the second only if it was kept.
    EXPECT_EQ(PDFService::info(url(destination)).pageCount, test.kept ? 2 : 1);
    // The shortened JPEG that is kept goes in with exactly its bytes, neither repaired nor encoded
    // again.
    EXPECT_EQ(readFile(destination).find(cut) != std::string::npos, test.kept);
  }
  EXPECT_FALSE(holdsScratch(dir_.path()));
}

TEST_F(PDFServiceTest, makePDFWithoutAReadablePictureWritesNothing) {
  // The eight signature bytes are those of a real PNG, so a look at the start of the file is not
  // enough to reject it.
  writeFile(dir_ / "broken.png", "\x89PNG\r\n\x1a\n truncated");
  writeFile(dir_ / "text.jpg", "plain text");
  // Taken after the inputs are written, so the comparison at the end shows any album or scratch
  // file the call left.
  const std::set<std::string> before = namesIn(dir_.path());
  EXPECT_EQ(errorOf([&] {
              PDFService::makePDF({url(dir_ / "broken.png"), url(dir_ / "text.jpg"), url(dir_ / "missing.png")},
                                  url(dir_ / "album.pdf"), 1600);
            }),
            PDFServiceError::noImages());
  EXPECT_EQ(namesIn(dir_.path()), before);
}

TEST_F(PDFServiceTest, renderPagesWritesEachPageAsAPictureWhereNamingSays) {
  const fs::path source = numbered("three.pdf", 3);
  const auto naming = [&](const char* stem, ImageFormat format) {
    // The returned function outlives this call, so it copies stem and format; references to them
    // would dangle. dir_ is reached through this, which lives as long as the test.
    return [=, this](std::int64_t page) {
      return url(dir_ / (stem + std::to_string(page) + "." + std::string(fileExtension(format))));
    };
  };
  struct Case {
    ImageFormat format;
    std::optional<PDFPageRange> pages;
    std::vector<std::int64_t> written;
  };
  // No range means the whole document. With a range, the naming function still gets the page's
  // number in the document, so 2-3 yields page-2 and page-3, not page-1 and page-2.
  for (const Case& c :
       {Case{ImageFormat::png, std::nullopt, {1, 2, 3}}, Case{ImageFormat::jpeg, PDFPageRange{2, 3}, {2, 3}},
        Case{ImageFormat::tiff, PDFPageRange{3, 3}, {3}}}) {
    SCOPED_TRACE(std::string(rawValue(c.format)));
    const auto name = naming("page-", c.format);
    std::vector<FileURL> expected;
    for (std::int64_t page : c.written) expected.push_back(name(page));
    EXPECT_EQ(PDFService::renderPages(url(source), c.format, 0.5, c.pages, name), expected);
    for (const FileURL& file : expected) {
      const testing::LoadedPicture picture = testing::loadPicture(file.path());
      // Half of 612 by 792 points. The files are read back from disk, so this checks the written
      // pictures and not only the returned names.
      EXPECT_EQ(picture.width, 306);
      EXPECT_EQ(picture.height, 396);
      EXPECT_EQ(picture.bands, 3);
      EXPECT_EQ(picture.loader, std::string(rawValue(c.format)) + "load");
    }
  }
  // A page the document lacks fails as that page; earlier pages stay.
  EXPECT_EQ(errorOf([&] {
              // The range runs one page past the end. Unlike extract, this call does not refuse it
              // beforehand: page 3 is written first, and then page 4 fails.
              PDFService::renderPages(url(source), ImageFormat::png, 0.25, PDFPageRange{3, 4},
                                      naming("late-", ImageFormat::png));
            }),
            PDFServiceError::renderFailed(url(source), 4));
  EXPECT_TRUE(fs::exists(dir_ / "late-3.png"));
  EXPECT_FALSE(fs::exists(dir_ / "late-4.png"));
  EXPECT_FALSE(holdsScratch(dir_.path()));
}

TEST_F(PDFServiceTest, renderPagesFailsOnEmptyDocumentsAndUnwritablePages) {
  testing::makeEmptyPDF(dir_ / "empty.pdf");
  const fs::path source = numbered("two.pdf", 2);
  writeFile(dir_ / "plain", "a regular file");
  const std::string before = readFile(source);
  EXPECT_EQ(errorOf([&] {
              // The name is handed over only to be looked for at the end, where never.png must not
              // exist.
              PDFService::renderPages(url(dir_ / "empty.pdf"), ImageFormat::png, 1, std::nullopt,
                                      [&](std::int64_t) { return url(dir_ / "never.png"); });
            }),
            PDFServiceError::empty(url(dir_ / "empty.pdf")));
  // Page 2 cannot be written: its folder is a regular file.
  const auto naming = [&](std::int64_t page) {
    // Page 1 gets a usable path so that the failure comes after a success; the error must then
    // name the second path.
    return url(page == 1 ? dir_ / "first.png" : dir_ / "plain" / "second.png");
  };
  EXPECT_EQ(errorOf([&] { PDFService::renderPages(url(source), ImageFormat::png, 0.25, std::nullopt, naming); }),
            PDFServiceError::writeFailed(url(dir_ / "plain" / "second.png")));
  // The page finished before the failure is kept, not rolled back.
  EXPECT_TRUE(fs::exists(dir_ / "first.png"));
  // Naming the document itself is refused before it is touched.
  EXPECT_EQ(errorOf([&] {
              // Writing this page would replace the document that is being read, so it has to fail
              // with the write error, and the bytes are compared below.
              PDFService::renderPages(url(source), ImageFormat::png, 0.25, PDFPageRange{1, 1},
                                      [&](std::int64_t) { return url(source); });
            }),
            PDFServiceError::writeFailed(url(source)));
  EXPECT_EQ(readFile(source), before);
  EXPECT_FALSE(fs::exists(dir_ / "never.png"));
  EXPECT_FALSE(holdsScratch(dir_.path()));
}

TEST_F(PDFServiceTest, recognizeTextReadsDrawnPagesUpToTheLimit) {
  const fs::path source = dir_ / "report.pdf";
  // The middle page is blank, which tells pages read apart from pages that gave text.
  testing::makeTextPDF(source, {"Quarterly report", "", "Costs fell sharply"});
  const std::vector<std::string> english{"en-US"};
  struct Case {
    std::int64_t maxPages;
    OCRService::Result expected;
  };
  // The number in the result counts pages that gave text: with a limit of 99 all three pages are
  // covered, but the blank one leaves 2. A limit of 0 acts like 1 here, whereas extractText reads
  // nothing for 0.
  for (const Case& c : {Case{1, {"Quarterly report", 1}}, Case{0, {"Quarterly report", 1}},
                        Case{99, {"Quarterly report\n\nCosts fell sharply", 2}}}) {
    SCOPED_TRACE(c.maxPages);
    EXPECT_EQ(PDFService::recognizeText(url(source), c.maxPages, english), c.expected);
  }
}

TEST_F(PDFServiceTest, recognizeTextFailures) {
  const fs::path source = numbered("one.pdf", 1);
  testing::makeEmptyPDF(dir_ / "empty.pdf");
  // It starts like a PDF but holds no document, so it must fail as unreadable and not as a
  // document without pages.
  writeFile(dir_ / "noise.pdf", "%PDF-1.4 not really");
  EXPECT_EQ(errorOf([&] { PDFService::recognizeText(url(dir_ / "empty.pdf"), 1, {"en-US"}); }),
            PDFServiceError::empty(url(dir_ / "empty.pdf")));
  EXPECT_EQ(errorOf([&] { PDFService::recognizeText(url(dir_ / "noise.pdf"), 1, {"en-US"}); }),
            PDFServiceError::unreadable(url(dir_ / "noise.pdf")));
  // The document is fine and only the language is not, so the text recognition error reaches the
  // caller as its own type, not turned into a PDFServiceError.
  EXPECT_THROW(PDFService::recognizeText(url(source), 1, {"xx-XX"}), OCRServiceError);
  // The stop is requested before the call. Document and language are both usable, so cancellation
  // is the only reason left to fail.
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_THROW(PDFService::recognizeText(url(source), 1, {"en-US"}, stopped.get_token()), CancellationError);
}

}  // namespace
}  // namespace palvex
