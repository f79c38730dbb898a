/*
 * Checks what AIContentExtractor reports about real files, which the tests make in a temporary
 * directory with writeBytes and the aitest and testing helpers. One table-driven test runs whole
 * and damaged files of the supported kinds through a single extractor and compares their facts row
 * by row. The others cover paths that must not be opened or do not exist, a stop request, and the
 * memory used for a very large picture.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "PictureFixtures.hpp"
#include "helpers/AIFixtures.hpp"
#include "palvex/ai/content/AIContentExtractor.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using Kind = AIFileDescriptor::Kind;

// Binary mode and a std::string let null bytes through, as broken.mp4 needs. The stream closes on
// return, so the file is complete before an extractor reads it.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The paths do not exist, so nothing but the name can decide the kind. The a.HEIC row shows that
// the case of an extension does not matter.
TEST(AIContentExtractorTest, KindComesFromTheExtension) {
  struct Row {
    const char* name;
    Kind kind;
  };
  const Row rows[] = {
      {"a.jpg", Kind::image},        {"a.HEIC", Kind::image},      {"a.pdf", Kind::pdf},   {"a.txt", Kind::text},
      {"a.md", Kind::text},          {"a.json", Kind::text},       {"a.yaml", Kind::text}, {"a.csv", Kind::text},
      {"a.xml", Kind::text},         {"a.plist", Kind::text},      {"a.cpp", Kind::text},  {"a.mp4", Kind::video},
      {"a.mkv", Kind::video},        {"a.m4a", Kind::audio},       {"a.ogg", Kind::audio}, {"a.zip", Kind::other},
      {"a.unknownext", Kind::other}, {"noextension", Kind::other},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AIContentExtractor::kind(FileURL::path(std::string("/nowhere/") + row.name)), row.kind);
  }
  // Raw values, unlike extensions, are matched with their case.
  EXPECT_EQ(AIFileDescriptor::kindFromRawValue("video"), Kind::video);
  EXPECT_EQ(AIFileDescriptor::kindFromRawValue("Video"), std::nullopt);
}

// One file per row, made on the spot; each row states the facts it must get
// and nothing more, so a damaged file that leaked into a neighbour's facts or
// lost its own name, size and date fails.
TEST(AIContentExtractorTest, EachFileGetsItsOwnFactsAndADamagedOneLosesOnlyThose) {
  testing::TempDir dir;
  // The byte 0xE9 followed by a space is not valid UTF-8; the excerpt must show one U+FFFD in its
  // place and keep the rest.
  const std::string invalid = "caf\xE9 menu";
  const std::string longText(5000, 'x');
  writeBytes(dir / "notes.txt", "Quarterly plan\nline two");
  // Sits exactly on the 4096-byte limit and must come back whole, while the 5000 bytes of long.md
  // must be cut to 4096.
  writeBytes(dir / "exact.txt", std::string(4096, 'a'));
  writeBytes(dir / "long.md", longText);
  writeBytes(dir / "latin1.txt", invalid);
  writeBytes(dir / "empty.txt", "");
  testing::PictureSpec photo;
  photo.width = 1600, photo.height = 1200;
  testing::writePicture(dir / "photo.jpg", photo);
  // Begins as a JPEG does, so the damage shows up on decoding and not from the first bytes.
  writeBytes(dir / "broken.jpg", "\xFF\xD8\xFF\xE0 not really a JPEG");
  aitest::writeTextPDF(dir / "report.pdf", {"Invoice 2024-117 for Acme", "page two", "page three", "four", "five"},
                       "Acme invoice");
  aitest::writeScanPDF(dir / "scan.pdf");
  writeBytes(dir / "broken.pdf", "%PDF-1.4\nnothing else");
  aitest::writeMarkedClip(dir / "clip.mp4", 60);
  writeBytes(dir / "broken.mp4", std::string(2000, '\0'));
  aitest::writeTone(dir / "song.m4a", 2, {{"title", "Morning"}, {"artist", "The Band"}, {"album", "First"}});
  // The empty artist must not turn up as a fact: the row for this file expects just duration and
  // title.
  aitest::writeTone(dir / "stream-tags.ogg", 2, {{"title", "Evening"}, {"artist", ""}});
  aitest::writeTone(dir / "untagged.m4a", 2, {});
  writeBytes(dir / "data.bin", "0123");

  struct Row {
    std::string file;
    Kind kind;
    std::map<std::string, std::string> metadata;
    // Compared in rows without a "more" function; a row that has one must check the excerpt there
    // itself.
    std::optional<std::string> excerpt;
    bool attachment = false;
    std::function<void(const AIFileDescriptor&)> more = {};
  };
  const Row rows[] = {
      {"notes.txt", Kind::text, {}, "Quarterly plan\nline two"},
      {"exact.txt", Kind::text, {}, std::string(4096, 'a')},
      {"long.md", Kind::text, {}, std::string(4096, 'x')},
      {"latin1.txt", Kind::text, {}, "caf\uFFFD menu"},
      {"empty.txt", Kind::text, {}, std::nullopt},
      {"photo.jpg",
       Kind::image,
       {{"pixels", "1600\u00D71200"}},
       std::nullopt,
       true,
       [](const AIFileDescriptor& d) {
         const aitest::DecodedJPEG preview = aitest::decodeJPEG(d.attachments.at(0).data);
         // The 1600-pixel width is scaled down to 1024.
         EXPECT_EQ(preview.width, 1024);
         EXPECT_LE(d.attachments.at(0).data.size(), 400000u);
       }},
      {"broken.jpg", Kind::image, {}, std::nullopt},
      {"report.pdf",
       Kind::pdf,
       {{"pages", "5"}, {"title", "Acme invoice"}},
       std::nullopt,
       false,
       [](const AIFileDescriptor& d) {
         // ASSERT leaves this lambda alone, not the test, and so keeps the lines below from
         // dereferencing an empty optional.
         ASSERT_TRUE(d.textExcerpt);
         EXPECT_NE(d.textExcerpt->find("Invoice 2024-117 for Acme"), std::string::npos);
         EXPECT_NE(d.textExcerpt->find("page three"), std::string::npos);
         EXPECT_EQ(d.textExcerpt->find("four"), std::string::npos);  // only the first three pages
       }},
      {"scan.pdf",
       Kind::pdf,
       {{"pages", "1"}},
       std::nullopt,
       true,
       [](const AIFileDescriptor& d) {
         const aitest::DecodedJPEG page = aitest::decodeJPEG(d.attachments.at(0).data);
         // The page is 612 by 792 points and is rendered at one pixel a point; it is not enlarged
         // to the 1024 pixels that bigger pictures are reduced to.
         EXPECT_EQ(page.width, 612);
         EXPECT_EQ(page.height, 792);
       }},
      {"broken.pdf", Kind::pdf, {}, std::nullopt},
      {"clip.mp4",
       Kind::video,
       {{"duration", "1:00"}, {"pixels", "64\u00D748"}},
       std::nullopt,
       true,
       [](const AIFileDescriptor& d) {
         // Only the frames around 6 s are white: the poster is taken there.
         const aitest::DecodedJPEG poster = aitest::decodeJPEG(d.attachments.at(0).data);
         // Video and JPEG coding are lossy and may shift white a little, so the bound is 200
         // rather than 255.
         EXPECT_GT(poster.centreBrightness, 200);
         EXPECT_LE(d.attachments.at(0).data.size(), 300000u);
       }},
      {"broken.mp4", Kind::video, {}, std::nullopt},
      {"song.m4a",
       Kind::audio,
       {{"duration", "0:02"}, {"title", "Morning"}, {"artist", "The Band"}, {"album", "First"}},
       std::nullopt},
      {"stream-tags.ogg", Kind::audio, {{"duration", "0:02"}, {"title", "Evening"}}, std::nullopt},
      {"untagged.m4a", Kind::audio, {{"duration", "0:02"}}, std::nullopt},
      {"data.bin", Kind::other, {}, std::nullopt},
  };
  const AIContentExtractor extractor(PayloadLimits::standard);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const fs::path path = dir / row.file;
    const AIFileDescriptor d = extractor.describe(FileURL::path(path.string()));
    EXPECT_EQ(d.fileName, row.file);
    EXPECT_EQ(d.kind, row.kind);
    // Holds for the damaged files too: size and date come from the file system, not from the
    // content.
    EXPECT_EQ(d.sizeBytes, static_cast<std::int64_t>(fs::file_size(path)));
    EXPECT_TRUE(d.modifiedAt.has_value());
    EXPECT_EQ(d.metadata, row.metadata);
    if (!row.more) {
      EXPECT_EQ(d.textExcerpt, row.excerpt);
    }
    // This check does not end the test, so the row functions use at(0), which throws on a missing
    // attachment instead of reading past the end.
    EXPECT_EQ(d.attachments.size(), row.attachment ? 1u : 0u);
    for (const auto& attachment : d.attachments) {
      EXPECT_EQ(attachment.mimeType, "image/jpeg");
    }
    if (row.more) row.more(d);
  }
}

// The two FIFOs carry a text and a video extension, so that both kinds of reader would be tempted
// to open one.
TEST(AIContentExtractorTest, MissingFilesFIFOsAndOddNamesGiveTheirNameAndKindOnly) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
  writeBytes(dir / "caf\xE9.txt", "menu");
  const AIContentExtractor extractor(PayloadLimits::standard);

  // Nothing writes to the FIFOs: a reader that opened one would wait forever.
  for (const char* fifo : {"pipe.txt", "pipe.mp4"}) {
    SCOPED_TRACE(fifo);
    const AIFileDescriptor d = extractor.describe(FileURL::path((dir / fifo).string()));
    EXPECT_EQ(d.fileName, fifo);
    EXPECT_FALSE(d.textExcerpt);
    EXPECT_TRUE(d.metadata.empty());
    EXPECT_TRUE(d.attachments.empty());
  }
  // Called directly as well, because this function can be reached without going through describe.
  EXPECT_FALSE(AIContentExtractor::textExcerpt(FileURL::path((dir / "pipe.txt").string()), 100));

  // report.pdf was never made in this directory. Comparing whole descriptors proves that the other
  // fields, size and date included, keep their defaults.
  const AIFileDescriptor missing = extractor.describe(FileURL::path((dir / "report.pdf").string()));
  AIFileDescriptor expected;
  expected.fileName = "report.pdf";
  expected.kind = Kind::pdf;
  EXPECT_EQ(missing, expected);

  // The reported name is repaired, but the file must still be opened by its original bytes, which
  // the excerpt proves.
  const AIFileDescriptor odd = extractor.describe(FileURL::path((dir / "caf\xE9.txt").string()));
  EXPECT_EQ(odd.fileName, "caf\uFFFD.txt");
  EXPECT_EQ(odd.textExcerpt, "menu");
}

TEST(AIContentExtractorTest, AStopRequestEndsTheExtraction) {
  testing::TempDir dir;
  writeBytes(dir / "notes.txt", "words");
  std::stop_source stop;
  // Stopping before the call makes the result independent of timing.
  stop.request_stop();
  const AIContentExtractor extractor(PayloadLimits::standard);
  EXPECT_THROW(extractor.describe(FileURL::path((dir / "notes.txt").string()), stop.get_token()), CancellationError);
}

TEST(AIContentExtractorTest, AHugePictureIsThumbnailedInBoundedMemory) {
  testing::TempDir dir;
  const fs::path huge = dir / "huge.png";
  aitest::writeLargeBlankPNG(huge, 30000, 30000);
  const AIFileDescriptor d = AIContentExtractor(PayloadLimits::standard).describe(FileURL::path(huge.string()));
  EXPECT_EQ(d.metadata.at("pixels"), "30000\u00D730000");
  // Fatal, since the next line indexes the first attachment.
  ASSERT_EQ(d.attachments.size(), 1u);
  const aitest::DecodedJPEG preview = aitest::decodeJPEG(d.attachments[0].data);
  EXPECT_EQ(preview.width, 1024);
  EXPECT_EQ(preview.height, 1024);
  // Decoded whole the picture takes 900 MB as one grey band (2.7 GB as RGB);
  // streamed it stays far below.
  struct rusage usage {};
  // Linux gives ru_maxrss in KiB, as the peak of the whole process so far. Tests that ran earlier
  // in the same process count towards it, so a memory-hungry one added before this can make it
  // fail.
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 512 * 1024 + aitest::sanitizerMemoryAllowanceKiB) << "peak resident set, KiB";
}

}  // namespace
}  // namespace palvex
