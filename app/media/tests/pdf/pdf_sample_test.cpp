#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PDFFixtures.hpp"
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

}  // namespace
}  // namespace palvex
