// The picture actions' options: option words per kind, the custom-size
// prompt and its grammar, the format a file is written again in, output
// names, and the registry's identifiers and limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/images/ImageExecutor.hpp"
#include "palvex/executors/images/ImageExecutors.hpp"
#include "palvex/executors/images/ImageFileFormat.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"

namespace palvex {
namespace {

using Kind = ImageExecutor::Kind;

// A null table entry becomes a request with no parameter at all, which is a different case from an
// option whose text is unknown.
std::optional<InvocationParameter> word(const char* text) {
  if (!text) return std::nullopt;
  return InvocationParameter::option(text);
}

TEST(ImageOptionsTest, OptionWordsGiveTheOperationOfTheKind) {
  struct Case {
    Kind kind;
    const char* word;
    ImageOperation expected;
  };
  // Option words are matched by exact case. "q60" gives a quality of 0.6, but "Q60" is unknown and
  // gets the same 0.8 as no word; likewise "LEFT" turns right, as a missing word does. Strip pays
  // no heed to its word.
  const Case cases[] = {
      {Kind::compress, "q60", ImageOperation::compress(0.6)},
      {Kind::compress, "lossless", ImageOperation::compress(1.0)},
      {Kind::compress, nullptr, ImageOperation::compress(0.8)},
      {Kind::compress, "Q60", ImageOperation::compress(0.8)},
      {Kind::resize, "p50", ImageOperation::resize(ResizeRule::percent(0.5))},
      {Kind::resize, "w1920", ImageOperation::resize(ResizeRule::maxWidth(1920))},
      {Kind::resize, "h1080", ImageOperation::resize(ResizeRule::maxHeight(1080))},
      {Kind::convert, "jpeg", ImageOperation::convert(ImageFormat::jpeg)},
      {Kind::convert, "webp", ImageOperation::convert(ImageFormat::webp)},
      {Kind::convert, "avif", ImageOperation::convert(ImageFormat::avif)},
      {Kind::rotate, "left", ImageOperation::rotate(Rotation::left90)},
      {Kind::rotate, "half", ImageOperation::rotate(Rotation::half)},
      {Kind::rotate, "right", ImageOperation::rotate(Rotation::right90)},
      {Kind::rotate, "LEFT", ImageOperation::rotate(Rotation::right90)},
      {Kind::rotate, nullptr, ImageOperation::rotate(Rotation::right90)},
      {Kind::strip, "anything", ImageOperation::strip()},
  };
  testing::TestContext doubles;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word ? c.word : "(none)"));
    const ImageExecutor executor(ActionID("image.test"), c.kind);
    EXPECT_EQ(executor.resolveOperation(word(c.word), doubles.context()), c.expected);
  }
  // All the cases share one context, so a question asked by any of them would show up here.
  EXPECT_TRUE(doubles.panels->asked().empty());
}

// Unlike compress and rotate, convert has no default to fall back on. "jpg" and "JPEG" are refused
// although "jpeg" is a known word, and the error carries the identifier the executor was built
// with.
TEST(ImageOptionsTest, ConvertWithoutAFormatWordNamesItsOwnIdentifier) {
  testing::TestContext doubles;
  const ImageExecutor executor(ActionID("image.batchConvert"), Kind::convert);
  // The cast gives the braced list a single element type; a bare nullptr beside the string
  // literals would leave the type undeducible.
  for (const char* text : {"jpg", "JPEG", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(text ? text : "(none)");
    const auto error = testing::errorOf([&] { executor.resolveOperation(word(text), doubles.context()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ExecutionError::unsupportedAction(ActionID("image.batchConvert")));
  }
}

TEST(ImageOptionsTest, CustomSizeIsAskedForAndRead) {
  // In this mode texts come out as their keys, so the expectations can name keys instead of
  // translated words.
  L10n::ScopedTestMode keys;
  const ImageExecutor executor(ActionID("image.resize"), Kind::resize);
  testing::TestContext doubles;
  doubles.panels->textAnswer = "1280 x 720";
  EXPECT_EQ(executor.resolveOperation(word("custom"), doubles.context()),
            ImageOperation::resize(ResizeRule::fit(1280, 720)));
  ASSERT_EQ(doubles.panels->asked().size(), 1u);
  EXPECT_NE(doubles.panels->asked()[0].find("image.customSize.title"), std::string::npos);

  // A missing word leads to the same prompt as "custom". An answer that cannot be read as a size
  // is reported as an invalid name and not replaced by a default.
  doubles.panels->textAnswer = "huge";
  EXPECT_EQ(testing::errorOf([&] { executor.resolveOperation(std::nullopt, doubles.context()); }),
            ExecutionError::invalidName("image.customSize.invalid"));

  // With no answer at all the request counts as cancelled, which is kept apart from an unreadable
  // answer.
  doubles.panels->textAnswer.reset();
  EXPECT_EQ(testing::errorOf([&] { executor.resolveOperation(word("custom"), doubles.context()); }),
            ExecutionError::cancelled());
}

TEST(ImageOptionsTest, ParseSizeReadsPercentagesWidthsAndBoxes) {
  struct Case {
    const char* text;
    std::optional<ResizeRule> expected;
  };
  // A percentage must lie above 0 and at most at 100, and becomes a fraction: "12.5 %" gives
  // 0.125. A lone number is a width, and a separator with one side empty is read the same way, so
  // "x1080" is a width and not a height. A zero side, a third side, a trailing tab and a number
  // too large to hold are all refused. The row with "\xC3\x97" is the UTF-8 multiplication sign;
  // its literal is split because a hex escape would otherwise swallow the digits of "1080" after
  // it.
  const Case cases[] = {
      {"50%", ResizeRule::percent(0.5)},
      {"100%", ResizeRule::percent(1.0)},
      {"12.5 %", ResizeRule::percent(0.125)},
      {"0%", std::nullopt},
      {"150%", std::nullopt},
      {"-5%", std::nullopt},
      {"800", ResizeRule::maxWidth(800)},
      {" 800 ", ResizeRule::maxWidth(800)},
      {"+800", ResizeRule::maxWidth(800)},
      {"1920 x 1080", ResizeRule::fit(1920, 1080)},
      {"1920X1080", ResizeRule::fit(1920, 1080)},
      {"1920\xC3\x97"
       "1080",
       ResizeRule::fit(1920, 1080)},
      {"1920*1080", ResizeRule::fit(1920, 1080)},
      {"x1080", ResizeRule::maxWidth(1080)},
      {"1080x", ResizeRule::maxWidth(1080)},
      {"0x100", std::nullopt},
      {"100x200x300", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"800\t", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ImageExecutor::parseSize(c.text), c.expected);
  }
}

TEST(ImageOptionsTest, FormatOfAFileKeepsItsKindOrFallsBackToPNG) {
  // Case does not matter in the extension, and both spellings of JPEG, HEIC and TIFF lead to one
  // format. An extension outside the known ones, or none, gives PNG.
  const std::pair<const char*, ImageFormat> cases[] = {
      {"/p/photo.JPEG", ImageFormat::jpeg}, {"/p/a.jpg", ImageFormat::jpeg}, {"/p/scan.heif", ImageFormat::heic},
      {"/p/a.HEIC", ImageFormat::heic},     {"/p/a.tif", ImageFormat::tiff}, {"/p/a.tiff", ImageFormat::tiff},
      {"/p/a.avif", ImageFormat::avif},     {"/p/a.png", ImageFormat::png},  {"/p/a.webp", ImageFormat::png},
      {"/p/a.gif", ImageFormat::png},       {"/p/a.bmp", ImageFormat::png},  {"/p/noextension", ImageFormat::png},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(imageFileFormat(FileURL::path(path)), expected);
    // The executor's own function has to agree with the free function on every row.
    EXPECT_EQ(ImageExecutor::format(FileURL::path(path)), expected);
  }
}

TEST(ImageOptionsTest, OutputNamesCarryTheSuffixAndTheFormatsExtension) {
  L10n::ScopedTestMode keys;
  struct Case {
    const char* source;
    ImageOperation operation;
    const char* expected;
  };
  // The extension comes from the format and not from the source, so ".jpeg" turns into ".jpg" and
  // ".tif" into ".tiff". Only the last extension is taken off: "a.b.png" keeps "a.b". A conversion
  // adds no suffix. The byte \xE9 is not valid UTF-8 by itself and has to come through unchanged.
  const Case cases[] = {
      {"/p/photo.jpeg", ImageOperation::compress(0.8), "/p/photo (image.suffix.compressed).jpg"},
      {"/p/scan.tif", ImageOperation::rotate(Rotation::left90), "/p/scan (image.suffix.rotated).tiff"},
      {"/p/icon.png", ImageOperation::convert(ImageFormat::jpeg), "/p/icon.jpg"},
      {"/p/pic.webp", ImageOperation::resize(ResizeRule::percent(0.5)), "/p/pic (image.suffix.resized).png"},
      {"/p/a.b.png", ImageOperation::strip(), "/p/a.b (image.suffix.clean).png"},
      {"/p/caf\xE9.gif", ImageOperation::convert(ImageFormat::webp), "/p/caf\xE9.webp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const FileURL source = FileURL::path(c.source);
    // A conversion brings its target format along; the other operations write the source's format
    // again, or PNG where that has no writer.
    const ImageFormat format =
        c.operation.operationCase == ImageOperation::Case::convert ? c.operation.format : ImageExecutor::format(source);
    EXPECT_EQ(ImageExecutor::destination(source, c.operation, format).path(), c.expected);
  }
}

TEST(ImageOptionsTest, RegistryFilesTheEightActionsWithTheTabledLimits) {
  const auto executors = imageExecutors();
  const std::vector<std::pair<std::string, Kind>> expected = {
      {"image.compress", Kind::compress}, {"image.batchCompress", Kind::compress},
      {"image.resize", Kind::resize},     {"image.batchResize", Kind::resize},
      {"image.convert", Kind::convert},   {"image.batchConvert", Kind::convert},
      {"image.rotate", Kind::rotate},     {"image.stripMetadata", Kind::strip},
  };
  // Later entries may follow these eight, but the order of the first eight is fixed, as the loop
  // compares by position. The assertion also keeps executors[i] within bounds.
  ASSERT_GE(executors.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    const auto* executor = dynamic_cast<const ImageExecutor*>(executors[i].get());
    ASSERT_NE(executor, nullptr);
    EXPECT_EQ(executor->actionID(), ActionID(expected[i].first));
    EXPECT_EQ(executor->kind(), expected[i].second);
  }
  // Whatever the family registers takes the limit of the table, and no
  // identifier is filed twice.
  std::set<std::string> seen;
  for (const auto& executor : executors) {
    const std::string id = executor->actionID().rawValue();
    SCOPED_TRACE(id);
    // insert gives false in second when the identifier is already in the set.
    EXPECT_TRUE(seen.insert(id).second);
    const auto row = std::find_if(imageActionLimits.begin(), imageActionLimits.end(),
                                  [&](const ImageActionLimit& limit) { return limit.actionID == id; });
    ASSERT_NE(row, imageActionLimits.end());
    EXPECT_EQ(executor->maxConcurrency(), row->maxConcurrency);
  }
  std::map<int, int> byLimit;
  for (const auto& limit : imageActionLimits) ++byLimit[limit.maxConcurrency];
  // This counts the rows of the table and not the registered executors: four actions run one at a
  // time, eight have a limit of 2 and one has a limit of 4, thirteen rows in all.
  EXPECT_EQ(byLimit, (std::map<int, int>{{1, 4}, {2, 8}, {4, 1}}));
}

TEST(ImageOptionsTest, OperationsNameTheirSuffixNoticeAndOverwriting) {
  EXPECT_EQ(ImageOperation::compress(0.8).feedbackKey(), "feedback.imagesCompressed");
  EXPECT_EQ(ImageOperation::strip().feedbackKey(), "feedback.metadataRemoved");
  EXPECT_EQ(ImageOperation::strip().suffixKey(), "image.suffix.clean");
  // A conversion changes the extension, so it needs no suffix to tell its output apart, and it is
  // not allowed to overwrite.
  EXPECT_EQ(ImageOperation::convert(ImageFormat::png).suffixKey(), std::nullopt);
  EXPECT_FALSE(ImageOperation::convert(ImageFormat::png).canOverwrite());
  EXPECT_TRUE(ImageOperation::rotate(Rotation::half).canOverwrite());
}

}  // namespace
}  // namespace palvex
