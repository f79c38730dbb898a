#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PDFFixtures.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/media/PDFService.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

TEST(PDFSampleTest, OneRunGivesFactsTextAndOnlyForAPageWithoutTextAPicture) {
  testing::TempDir dir;
  testing::makeTextPDF(dir / "report.pdf", {"first page", "second page", "third page"}, 612, 792, "Annual report");
  testing::makeTextPDF(dir / "wide.pdf", {""}, 2000, 1000);
  testing::makeImagePDF(dir / "scan.pdf");
  struct Row {
    std::string file;
    std::int64_t maxPages;
    int maxPixels;
    std::int64_t pageCount;
    std::optional<std::string> title;
    std::string text;
    int width;  // 0: no picture
    int height;
  };
  const Row rows[] = {
      {"report.pdf", 2, 1024, 3, "Annual report", "first page\n\nsecond page", 0, 0},
      {"report.pdf", 0, 1024, 3, "Annual report", "", 612, 792},
      // At most one pixel per point, and the longer side within the bound.
      {"wide.pdf", 3, 1024, 1, std::nullopt, "", 1024, 512},
      {"wide.pdf", 3, 5000, 1, std::nullopt, "", 2000, 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file + " " + std::to_string(row.maxPages) + " " + std::to_string(row.maxPixels));
    const PDFService::Sample sample =
        PDFService::sample(FileURL::path((dir / row.file).string()), row.maxPages, row.maxPixels);
    EXPECT_EQ(sample.pageCount, row.pageCount);
    EXPECT_EQ(sample.title, row.title);
    EXPECT_EQ(sample.text, row.text);
    ASSERT_EQ(sample.firstPage.has_value(), row.width > 0);
    if (sample.firstPage) {
      EXPECT_EQ(sample.firstPage->width, row.width);
      EXPECT_EQ(sample.firstPage->height, row.height);
      EXPECT_EQ(sample.firstPage->pixels.size(), static_cast<std::size_t>(row.width) * row.height * 3);
    }
  }
  const PDFService::Sample scan = PDFService::sample(FileURL::path((dir / "scan.pdf").string()), 3, 300);
  EXPECT_TRUE(scan.text.empty());
  ASSERT_TRUE(scan.firstPage);
  EXPECT_LE(std::max(scan.firstPage->width, scan.firstPage->height), 300);

  std::ofstream(dir / "broken.pdf") << "%PDF-1.4 nothing";
  EXPECT_THROW(PDFService::sample(FileURL::path((dir / "broken.pdf").string()), 3, 1024), PDFServiceError);
}

// A scan holds its picture at more pixels than the page has points, so the
// first page is the picture drawn smaller: it must show the picture as a plain
// shrink of it does, every pixel in its place and in its colours.
TEST(PDFSampleTest, AScanIsItsPictureShrunkToThePage) {
  testing::TempDir dir;
  // Twice the page's points on each side; rows of 595 pixels take a number of
  // bytes that is not a multiple of four. Red grows to the right, green downwards.
  testing::makePNG(dir / "scan.png", 1190, 1684);
  const FileURL picture = FileURL::path((dir / "scan.png").string());
  PDFService::makePDF({picture}, FileURL::path((dir / "scan.pdf").string()), 842);
  const PDFService::Sample scan = PDFService::sample(FileURL::path((dir / "scan.pdf").string()), 3, 1024);
  ASSERT_TRUE(scan.firstPage);
  ASSERT_EQ(scan.firstPage->width, 595);
  ASSERT_EQ(scan.firstPage->height, 842);
  const Picture expected = ImageService::draw(ImageService::uprightImage(picture), 595, 842);
  ASSERT_EQ(scan.firstPage->pixels.size(), expected.pixels.size());
  double difference = 0;
  for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
    difference += std::abs(int(scan.firstPage->pixels[i]) - int(expected.pixels[i]));
  }
  EXPECT_LT(difference / static_cast<double>(expected.pixels.size()), 2.0);
}

}  // namespace
}  // namespace palvex
