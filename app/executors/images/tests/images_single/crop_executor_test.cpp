// Cropping one picture: without a crop window the request is cancelled; with
// an answering window (behind the waiting wrapper the coordinator adds) the
// picture is cropped over itself (the original to the Trash, with an Undo
// that puts it back), beside a kind that cannot be written back, or into a
// chosen file; a rectangle off the picture and an unreadable file fail
// without touching anything.

#include "palvex/executors/images/CropExecutor.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "PictureFixtures.hpp"
#include "helpers/ImageRequests.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/WaitingPanels.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;
using testing::imageRequest;
using testing::url;

// A crop window that answers `answer` and records what it was shown.
class CropPanels final : public HostPanels {
 public:
  std::optional<CropDecision> answer;
  std::vector<std::string> shown;  // "<file name> <width>x<height>"

  bool confirm(const std::string&, const std::string&, const std::string&, bool, std::stop_token) override {
    return false;
  }
  std::optional<CropDecision> promptCrop(const FileURL& file, const Picture& image, std::stop_token) override {
    shown.push_back(file.lastPathComponent() + " " + std::to_string(image.width) + "x" + std::to_string(image.height));
    return answer;
  }
  void offerUndo(const std::string& feedbackKey, std::int64_t count, UndoAction undo) override {
    undoOffers.push_back({feedbackKey + " " + std::to_string(count), std::move(undo)});
  }
  std::vector<std::pair<std::string, UndoAction>> undoOffers;  // "<key> <count>", the undo
};

class CropExecutorTest : public ::testing::Test {
 protected:
  // Runs a crop of `files` answered with `answer`, through the waiting
  // wrapper, recording its marks in `waiting`.
  ActionOutcome crop(const std::vector<fs::path>& files, std::optional<CropDecision> answer) {
    cropPanels->answer = std::move(answer);
    ExecutionContext context = doubles.context();
    context.panels = std::make_shared<WaitingPanels>(cropPanels, [this](bool on) { waiting.push_back(on); });
    return executor.execute(imageRequest("image.crop", files), context, {});
  }

  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TestContext doubles;
  std::shared_ptr<CropPanels> cropPanels = std::make_shared<CropPanels>();
  std::vector<bool> waiting;
  const CropExecutor executor;
  L10n::ScopedTestMode keys;
};

TEST_F(CropExecutorTest, withoutACropWindowTheRequestIsCancelledAndNothingIsWritten) {
  testing::writePicture(dir / "photo.jpg");
  const std::string before = bytesOf(dir / "photo.jpg");
  EXPECT_EQ(testing::errorOf(
                [&] { executor.execute(imageRequest("image.crop", {dir / "photo.jpg"}), doubles.context(), {}); }),
            ExecutionError::cancelled());
  EXPECT_EQ(testing::namesIn(dir.path()), (std::set<std::string>{"photo.jpg"}));
  EXPECT_EQ(bytesOf(dir / "photo.jpg"), before);
}

TEST_F(CropExecutorTest, writesTheRectangleOverThePictureBesideOrIntoTheChosenFile) {
  const CropDecision::Rect rect{0, 8, 32, 16};
  struct Case {
    std::string source;
    std::optional<std::string> saveAs;  // none: overwrite
    std::string output;                 // the file written
    std::string loader;                 // its kind
    bool overPicture;                   // the original went to the Trash
  };
  const std::vector<Case> cases = {
      {"photo.JPG", std::nullopt, "photo.JPG", "jpegload", true},
      {"scan.tiff", std::nullopt, "scan.tiff", "tiffload", true},
      {"icon.webp", std::nullopt, "icon (image.suffix.cropped).png", "pngload", false},
      // The first name beside it is taken now.
      {"icon.webp", std::nullopt, "icon (image.suffix.cropped) 2.png", "pngload", false},
      // A file already at the chosen name is replaced.
      {"shot.jpg", "shot.png", "shot.png", "pngload", false},
      {"shot.jpg", "shot.png", "shot.png", "pngload", false},
  };
  for (const auto* name : {"photo.JPG", "scan.tiff", "icon.webp", "shot.jpg"}) testing::writePicture(dir / name);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.output);
    const std::string before = bytesOf(dir / c.source);
    const CropDecision answer =
        c.saveAs ? CropDecision::savingAs(rect, url(dir / *c.saveAs)) : CropDecision::overwrite(rect);
    cropPanels->shown.clear();
    cropPanels->undoOffers.clear();
    waiting.clear();
    const ActionOutcome outcome = crop({dir / c.source, dir / "photo.JPG"}, answer);

    // Only the first picture is shown, upright and whole, and the prompt
    // marks the request as waiting while it is open.
    EXPECT_EQ(cropPanels->shown, std::vector<std::string>{c.source + " 64x48"});
    EXPECT_EQ(waiting, (std::vector<bool>{true, false}));

    const auto written = testing::loadPicture(dir / c.output);
    EXPECT_EQ(written.loader, c.loader);
    EXPECT_EQ(written.width, 32);
    EXPECT_EQ(written.height, 16);
    EXPECT_TRUE(testing::isRed(testing::pixelAt(dir / c.output, 2, 8)));
    EXPECT_TRUE(testing::isGrey(testing::pixelAt(dir / c.output, 28, 8)));
    EXPECT_EQ(bytesOf(dir / c.source) == before, !c.overPicture);
    const fs::path trashed = home.dataHome() / "Trash/files" / c.source;
    if (c.overPicture) {
      EXPECT_EQ(bytesOf(trashed), before);
      ASSERT_EQ(cropPanels->undoOffers.size(), 1u);
      EXPECT_EQ(cropPanels->undoOffers[0].first, "feedback.cropped 1");
      EXPECT_EQ(outcome.feedback, std::nullopt);
    } else {
      EXPECT_FALSE(fs::exists(trashed));
      EXPECT_TRUE(cropPanels->undoOffers.empty());
      EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.cropped", 1));
    }

    EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{url(dir / c.source)});
    EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{url(dir / c.output)});
    EXPECT_EQ(doubles.workspace->calls().back(), "reveal " + (dir / c.output).string());
    EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
  }
  EXPECT_EQ(testing::namesIn(dir.path()),
            (std::set<std::string>{"photo.JPG", "scan.tiff", "icon.webp", "icon (image.suffix.cropped).png",
                                   "icon (image.suffix.cropped) 2.png", "shot.jpg", "shot.png"}));
}

// Undo of a crop over the picture puts the original back under its name,
// with its own bytes and permissions, and the Trash is empty again; once the
// cropped picture was changed, the undo refuses and keeps it.
TEST_F(CropExecutorTest, undoOfACropOverThePicturePutsTheOriginalBack) {
  testing::writePicture(dir / "photo.jpg");
  fs::permissions(dir / "photo.jpg", fs::perms::owner_read | fs::perms::owner_write);
  const std::string before = bytesOf(dir / "photo.jpg");
  crop({dir / "photo.jpg"}, CropDecision::overwrite({0, 8, 32, 16}));
  EXPECT_EQ(testing::loadPicture(dir / "photo.jpg").width, 32);
  // The cropped picture keeps who may read it.
  EXPECT_EQ(fs::status(dir / "photo.jpg").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(cropPanels->undoOffers.size(), 1u);

  cropPanels->undoOffers[0].second();
  EXPECT_EQ(bytesOf(dir / "photo.jpg"), before);
  EXPECT_EQ(testing::namesIn(dir.path()), std::set<std::string>{"photo.jpg"});
  EXPECT_TRUE(testing::namesIn(home.dataHome() / "Trash/files").empty());
  EXPECT_TRUE(testing::namesIn(home.dataHome() / "Trash/info").empty());

  cropPanels->undoOffers.clear();
  crop({dir / "photo.jpg"}, CropDecision::overwrite({0, 8, 32, 16}));
  ASSERT_EQ(cropPanels->undoOffers.size(), 1u);
  // Another program saved its own picture under the name meanwhile.
  std::ofstream(dir / "edited.jpg") << "saved since";
  fs::rename(dir / "edited.jpg", dir / "photo.jpg");
  const std::string edited = bytesOf(dir / "photo.jpg");
  EXPECT_THROW(cropPanels->undoOffers[0].second(), std::runtime_error);
  EXPECT_EQ(bytesOf(dir / "photo.jpg"), edited);
  EXPECT_EQ(bytesOf(home.dataHome() / "Trash/files/photo.jpg"), before);
  EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
}

// A crop over a picture reached through a link crops the picture the link
// leads to and keeps the link; its undo puts that picture's original back.
TEST_F(CropExecutorTest, aCropThroughALinkCropsThePictureAndKeepsTheLink) {
  fs::create_directories(dir / "real");
  testing::writePicture(dir / "real" / "photo.jpg");
  const std::string before = bytesOf(dir / "real" / "photo.jpg");
  fs::create_symlink("real/photo.jpg", dir / "link.jpg");
  crop({dir / "link.jpg"}, CropDecision::overwrite({0, 8, 32, 16}));
  EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
  EXPECT_EQ(testing::loadPicture(dir / "real" / "photo.jpg").width, 32);
  EXPECT_EQ(bytesOf(home.dataHome() / "Trash/files/photo.jpg"), before);
  ASSERT_EQ(cropPanels->undoOffers.size(), 1u);

  cropPanels->undoOffers[0].second();
  EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
  EXPECT_EQ(bytesOf(dir / "real" / "photo.jpg"), before);
  EXPECT_EQ(testing::namesIn(dir.path()), (std::set<std::string>{"link.jpg", "real"}));
  EXPECT_EQ(testing::namesIn(dir / "real"), std::set<std::string>{"photo.jpg"});
  EXPECT_TRUE(testing::namesIn(home.dataHome() / "Trash/files").empty());
}

TEST_F(CropExecutorTest, anUprightPictureIsShownAndCroppedUpright) {
  testing::PictureSpec spec;
  spec.orientation = 6;  // stored 64 x 48, shown 48 x 64
  testing::writePicture(dir / "turned.jpg", spec);
  crop({dir / "turned.jpg"}, CropDecision::savingAs({0, 0, 48, 10}, url(dir / "top.png")));
  EXPECT_EQ(cropPanels->shown, std::vector<std::string>{"turned.jpg 48x64"});
  const auto written = testing::loadPicture(dir / "top.png");
  EXPECT_EQ(written.width, 48);
  EXPECT_EQ(written.height, 10);
  // The stored left band is the top once turned upright.
  EXPECT_TRUE(testing::isRed(testing::pixelAt(dir / "top.png", 24, 5)));
}

TEST_F(CropExecutorTest, aRectangleOffThePictureOrAnUnreadableFileFailsAndTouchesNothing) {
  testing::writePicture(dir / "photo.jpg");
  const std::string before = bytesOf(dir / "photo.jpg");

  const auto outside = testing::errorOf([&] {
    crop({dir / "photo.jpg"}, CropDecision::overwrite({100, 100, 20, 20}));
  });
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->errorCase(), ExecutionError::Case::imageFailed);
  EXPECT_EQ(bytesOf(dir / "photo.jpg"), before);
  EXPECT_EQ(testing::namesIn(dir.path()), (std::set<std::string>{"photo.jpg"}));

  std::ofstream(dir / "noise.jpg") << "these bytes are no picture";
  cropPanels->shown.clear();
  const auto unreadable = testing::errorOf([&] { crop({dir / "noise.jpg"}, CropDecision::overwrite({0, 0, 10, 10})); });
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->errorCase(), ExecutionError::Case::imageFailed);
  EXPECT_TRUE(cropPanels->shown.empty());
  EXPECT_EQ(bytesOf(dir / "noise.jpg"), "these bytes are no picture");

  EXPECT_EQ(testing::errorOf([&] { crop({}, std::nullopt); }), ExecutionError::noInput());
  EXPECT_TRUE(testing::scratchItems(dir.path()).empty());
}

}  // namespace
}  // namespace palvex
