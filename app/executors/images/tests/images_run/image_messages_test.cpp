// What a picture action tells the user when a file cannot be done: the
// user's file and the cause, never a hidden scratch name or a tool's name
// for a problem of the file or the drive. Drives are small tmpfs mounts
// (read-only, or full) and small ext4 drives (nearly full); names are as long
// as the drive takes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "PictureFixtures.hpp"
#include "helpers/PictureToolFakes.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/images/ImageExecutor.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/support/ByteCountFormat.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using Kind = ImageExecutor::Kind;
using testing::pictureRequest;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

class ImageMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(scratch); }

  ActionOutcome run(Kind kind, const fs::path& file, std::optional<std::string> word, const InstalledTools& tools) {
    ExecutionContext context = doubles.context(ConflictPolicy::keepBoth, OutputPolicy::keepBoth);
    context.tools = tools;
    const ImageExecutor executor(ActionID("image.test"), kind);
    return executor.execute(pictureRequest("image.test", {file}, std::move(word)), context, {});
  }

  // The one failure of a run, with what it says.
  static std::string onlyFailure(const ActionOutcome& outcome) {
    EXPECT_EQ(outcome.result.failures.size(), 1u);
    if (outcome.result.failures.empty()) return {};
    EXPECT_EQ(outcome.feedback, ActionFeedback::error(outcome.result.failures.front().reason));
    return outcome.result.failures.front().reason;
  }

  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  fs::path scratch = dir / "tmp";
  testing::ScopedEnv tmpdir{"TMPDIR", scratch.string()};
  testing::TestContext doubles;
};

struct ToolCase {
  std::string name;
  std::vector<ExternalToolID> tools;
  Kind kind;
  std::string word;
  std::string file;
  std::string output;  // the result's name
};

// Each way a picture is written: in-process, and through each tool.
const std::vector<ToolCase>& writers() {
  static const std::vector<ToolCase> cases = {
      {"in-process compress", {}, Kind::compress, "q60", "photo.jpg", "photo (image.suffix.compressed).jpg"},
      {"jpegoptim", {ExternalToolID::jpegoptim}, Kind::compress, "q60", "photo.jpg",
       "photo (image.suffix.compressed).jpg"},
      {"pngquant", {ExternalToolID::pngquant}, Kind::compress, "q60", "icon.png", "icon (image.suffix.compressed).png"},
      {"in-process convert", {}, Kind::convert, "png", "photo.jpg", "photo.png"},
      {"cwebp", {ExternalToolID::webp}, Kind::convert, "webp", "photo.jpg", "photo.webp"},
  };
  return cases;
}

// What the user reads of a drive with no room left for the result: the
// drive, the result and what is free.
std::string noRoomLeft(const testing::ScratchDrive& drive, const ToolCase& c) {
  return "file.problem.noRoomLeft %@ %@ %@(" + drive.path().filename().string() + ", " + c.output + ", " +
         formatByteCount(static_cast<std::int64_t>(*availableSpace(drive.path()))) + ")";
}

TEST_F(ImageMessagesTest, AReadOnlyDriveIsNamedWithTheResult) {
  for (const ToolCase& c : writers()) {
    SCOPED_TRACE(c.name);
    testing::ScratchDrive drive;
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    testing::writePicture(drive / c.file, {});
    ASSERT_TRUE(drive.makeReadOnly()) << drive.reason();
    const auto outcome = run(c.kind, drive / c.file, c.word, testing::realTools(c.tools));
    EXPECT_EQ(onlyFailure(outcome),
              "file.problem.readOnlyDrive %@ %@(" + drive.path().filename().string() + ", " + c.output + ")");
  }
}

TEST_F(ImageMessagesTest, AFullDriveIsNamedWithTheResultAndWhatIsFree) {
  for (const ToolCase& c : writers()) {
    SCOPED_TRACE(c.name);
    testing::ScratchDrive drive;
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    testing::PictureSpec big;
    big.width = 640;
    big.height = 480;
    testing::writePicture(drive / c.file, big);
    drive.fill("filler");
    const auto outcome = run(c.kind, drive / c.file, c.word, testing::realTools(c.tools));
    EXPECT_EQ(onlyFailure(outcome), noRoomLeft(drive, c));
    EXPECT_TRUE(testing::scratchItems(drive.path()).empty());
  }
}

// A grey picture of noise (as photos are, so that no encoder shrinks it to
// nothing), written by vips in the format of the file's ending.
void writeNoise(const fs::path& path, int width, int height) {
  ProcessRunner::Options options;
  options.executable = FileURL::path("/usr/bin/vips");
  options.arguments = {"gaussnoise", path.string(), std::to_string(width), std::to_string(height), "--sigma", "60"};
  ASSERT_TRUE(ProcessRunner::run(options, {}).isSuccess()) << path;
}

// An ext4 drive with some room, less than each result needs: the result is
// written in part before the drive fills, by the image service or by the
// copy that takes jpegoptim's result beside its source. The picture fails
// for want of room in words that name the drive and the result, and no cut-off result or
// scratch item is left. (ext4 keeps blocks back that root seems to have
// free, and std::filesystem::copy_file returned normally there over a
// cut-off copy.)
TEST_F(ImageMessagesTest, ADriveThatFillsMidWriteFailsThePictureAndLeavesNoPartOfIt) {
  for (const ToolCase& c : writers()) {
    SCOPED_TRACE(c.name);
    // pngquant and cwebp remove what they could not finish and name no cause:
    // they are told in their own words, which name the user's output.
    const bool ownWords = c.name == "pngquant" || c.name == "cwebp";
    testing::ScratchDrive drive("8m", testing::ScratchDrive::Kind::ext4);
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    const bool png = c.file.ends_with(".png");
    writeNoise(drive / c.file, png ? 1000 : 1200, png ? 750 : 900);
    const std::uint64_t room = 200 * 1024;
    testing::writeFile(drive / "ballast", std::string(*availableSpace(drive.path()) - room, 'b'));
    const auto outcome = run(c.kind, drive / c.file, c.word, testing::realTools(c.tools));
    if (ownWords) {
      EXPECT_EQ(onlyFailure(outcome).find(".palvex-"), std::string::npos) << onlyFailure(outcome);
    } else {
      EXPECT_EQ(onlyFailure(outcome), noRoomLeft(drive, c));
    }
    EXPECT_EQ(testing::namesIn(drive.path()), (std::set<std::string>{c.file, "ballast", "lost+found"}));
  }
}

TEST_F(ImageMessagesTest, AnEmptyFileIsSaidToBeEmptyWhicheverToolIsSet) {
  const fs::path pictures = dir / "pictures";
  fs::create_directories(pictures);
  testing::writeBytes(pictures / "empty.jpg", "");
  testing::writeBytes(pictures / "empty.png", "");
  struct Case {
    std::string name;
    InstalledTools tools;
    std::string file;
  };
  InstalledTools cjpeg;
  cjpeg.tools[ExternalToolID::mozjpeg] = testing::toolAt("/usr/bin/cjpeg");
  const std::vector<Case> cases = {
      {"no tool", {}, "empty.jpg"},
      {"cjpeg", cjpeg, "empty.jpg"},
      {"jpegoptim", testing::realTools({ExternalToolID::jpegoptim}), "empty.jpg"},
      {"pngquant", testing::realTools({ExternalToolID::pngquant}), "empty.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = run(Kind::compress, pictures / c.file, "q60", c.tools);
    EXPECT_EQ(onlyFailure(outcome), "error.image %@ %@(" + c.file + ", image.error.empty %@(" + c.file + "))");
  }
  EXPECT_TRUE(testing::scratchItems(pictures).empty());
}

TEST_F(ImageMessagesTest, AnOutputNameTooLongForTheDriveIsShortenedAndKeepsItsEnding) {
  testing::ScratchDrive drive;
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  const std::string suffix = " (image.suffix.compressed).jpg";
  std::string accents;
  for (int i = 0; i < 124; ++i) accents += "\xC3\xA9";  // "é", two bytes each
  struct Case {
    std::string name;
    std::string base;
    std::vector<std::string> outputs;  // the first run's, then the second's (keep both)
  };
  const std::vector<Case> cases = {
      {"ASCII", std::string(250, 'a'),
       {std::string(255 - suffix.size(), 'a') + suffix,
        std::string(255 - suffix.size() - 2, 'a') + " (image.suffix.compressed) 2.jpg"}},
      // 248 bytes of "é": the cut never splits one.
      {"two-byte", accents,
       {accents.substr(0, (255 - suffix.size()) / 2 * 2) + suffix,
        accents.substr(0, (255 - suffix.size() - 2) / 2 * 2) + " (image.suffix.compressed) 2.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = drive / (c.base + ".jpg");
    testing::writePicture(source, {});
    for (const std::string& expected : c.outputs) {
      const auto outcome = run(Kind::compress, source, "q60", {});
      EXPECT_TRUE(outcome.result.failures.empty());
      ASSERT_EQ(outcome.result.outputURLs.size(), 1u);
      const std::string name = outcome.result.outputURLs.front().lastPathComponent();
      EXPECT_EQ(name, expected);
      EXPECT_LE(name.size(), 255u);
      EXPECT_EQ(ImageService::info(outcome.result.outputURLs.front()).format, "image/jpeg");
    }
  }
  EXPECT_TRUE(testing::scratchItems(drive.path()).empty());
}

}  // namespace
}  // namespace palvex
