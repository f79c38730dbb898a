// The crop window asked from a request thread through the live host panels:
// keys, drags on the canvas, zoom, Save As through a chooser double, and the
// scaled copy it draws from.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/testing/PromptRequest.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/crop/widgets/CropWindow.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;
using testing::visibleTopLevels;
using Answer = std::optional<CropDecision>;

// A picture with a gradient and a dark square, so a screenshot shows where it is.
Picture picture(int width, int height, double scale = 1.0) {
  Picture made;
  made.width = width;
  made.height = height;
  made.scale = scale;
  made.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* at = &made.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      // For 1000 x 800 the square spans x 334 to 499 and y 267 to 399, off centre, so a flipped
      // picture would show.
      const bool square = x > width / 3 && x < width / 2 && y > height / 3 && y < height / 2;
      at[0] = square ? 20 : static_cast<std::uint8_t>(255 * x / std::max(1, width));
      at[1] = square ? 20 : static_cast<std::uint8_t>(255 * y / std::max(1, height));
      at[2] = square ? 60 : 160;
    }
  }
  return made;
}

// The prompt blocks its request thread until it is answered, which leaves the test's own thread
// free to drive the window. The panels are captured by reference and have to outlive the request.
struct Request : testing::PromptRequest<Answer> {
  Request(LivePanels& panels, FileURL url, Picture image)
      : PromptRequest([&panels, url, image = std::move(image)](std::stop_token stop) mutable {
          Answer answer = panels.promptCrop(url, image, stop);
          image = Picture();  // as the crop action drops its picture once the window is gone
          return answer;
        }) {}
};

// Pass the earlier window as other when a second one is awaited, so that it isn't taken for the
// new one.
QDialog* waitForPanel(QDialog* other = nullptr) { return testing::waitForWindow<QDialog>("crop.window", other); }

class CropWindowTest : public ::testing::Test {
 protected:
  // Declared before the panels, so texts are keys from the panels' construction to their end.
  L10n::ScopedTestMode keys;
  // The save chooser's double: what it was asked, and what it answers.
  std::vector<CropSaveRequest> asked;
  // Empty stands for a cancelled chooser.
  std::optional<FileURL> chosen;
  LivePanels panels{[this] {
    LivePanels::Options options;
    options.prepareCrop = [this](const FileURL& url, const Picture& image) {
      CropWindowDependencies dependencies;
      // It answers within the click itself, where a real dialog answers later, so a test can check
      // the outcome right after mouseClick().
      dependencies.chooseSaveFile = [this](QWidget*, const CropSaveRequest& request, auto done) {
        asked.push_back(request);
        done(chosen);
      };
      return prepareCropWindow(url, image, dependencies);
    };
    return options;
  }()};
  const FileURL source = FileURL::path("/pictures/a.png");
};

// The first selection of a 1000 x 800 picture is a tenth in from each side: 100, 80, 800, 640.
// Return presses the default button; Escape and the close box both reject the dialog, which leaves
// no decision.
TEST_F(CropWindowTest, ReturnCropsTheSelectionAndEscapeAnswersNone) {
  struct Case {
    const char* name;
    std::function<void(QDialog*)> act;
    Answer expected;
  };
  const Case cases[] = {
      {"Return", [](QDialog* panel) { QTest::keyClick(panel, Qt::Key_Return); },
       CropDecision::overwrite({100, 80, 800, 640})},
      {"Select All, then Crop",
       [](QDialog* panel) {
         QTest::mouseClick(child<QPushButton>(panel, "crop.selectAll"), Qt::LeftButton);
         EXPECT_EQ(child<QLabel>(panel, "crop.size")->text(), QStringLiteral("1000 × 800 px"));
         QTest::mouseClick(child<QPushButton>(panel, "crop.overwrite"), Qt::LeftButton);
       },
       CropDecision::overwrite({0, 0, 1000, 800})},
      {"Escape", [](QDialog* panel) { QTest::keyClick(panel, Qt::Key_Escape); }, std::nullopt},
      {"the close box", [](QDialog* panel) { panel->close(); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request(panels, source, picture(1000, 800));
    QDialog* panel = waitForPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("crop.title · a.png"));
    c.act(panel);
    EXPECT_EQ(request.wait(), c.expected);
    // The cases share one LivePanels, so the old window has to be gone before the next round looks
    // for its own.
    EXPECT_TRUE(processEventsUntil([] { return visibleTopLevels<QDialog>("crop.window").isEmpty(); }));
  }
}

TEST_F(CropWindowTest, DragsOnTheCanvasEditTheSelectionAtAnyZoom) {
  Request request(panels, source, picture(500, 300));
  QDialog* panel = waitForPanel();
  ASSERT_TRUE(panel);
  QWidget* canvas = child<QWidget>(panel, "crop.canvas");
  ASSERT_TRUE(canvas);
  // At scale 1 canvas points and picture pixels are the same. The press at (20, 20) is 30 points
  // left of the nearest handle at (50, 30), so it begins a new selection and doesn't resize the
  // old one.
  EXPECT_EQ(canvas->size(), QSize(500, 300));
  // A new selection from (20, 20) to (120, 70) at scale 1.
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseMove(canvas, QPoint(80, 40));
  QTest::mouseMove(canvas, QPoint(120, 70));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(120, 70));
  EXPECT_EQ(child<QLabel>(panel, "crop.size")->text(), QStringLiteral("100 × 50 px"));

  // At zoom 2 a drag of 40 points moves the selection 20 pixels.
  auto* zoom = child<QSlider>(panel, "crop.zoom");
  zoom->setValue(200);
  EXPECT_EQ(canvas->size(), QSize(1000, 600));
  // The scroll bars get their new ranges from posted layout events, which have to run before the
  // maximums are read.
  testing::processPendingEvents();
  auto* scroll = child<QScrollArea>(panel, "crop.scroll");
  EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  // At zoom 2 the selection covers 40..240 by 40..140 on the canvas. (100, 100) lies inside it,
  // more than 50 points from the nearest handle, so this is a move: x goes from 20 to 40.
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(canvas, QPoint(140, 100));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(140, 100));
  QTest::keyClick(panel, Qt::Key_Return);
  EXPECT_EQ(request.wait(), CropDecision::overwrite({40, 20, 100, 50}));
}

TEST_F(CropWindowTest, SaveAsAsksForAFileAndACancelledChoiceChangesNothing) {
  Request request(panels, FileURL::path("/pictures/photo.JPG"), picture(1000, 800));
  QDialog* panel = waitForPanel();
  ASSERT_TRUE(panel);
  auto* saveAs = child<QPushButton>(panel, "crop.saveAs");
  QTest::mouseClick(saveAs, Qt::LeftButton);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], CropSaveRequest::forSource(FileURL::path("/pictures/photo.JPG")));
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(request.answered());

  // The byte 0xff is not valid UTF-8; the URL has to reach the decision byte for byte.
  chosen = FileURL::path("/elsewhere/new\xff.jpg");
  QTest::mouseClick(saveAs, Qt::LeftButton);
  EXPECT_EQ(request.wait(), CropDecision::savingAs({100, 80, 800, 640}, *chosen));
}

TEST_F(CropWindowTest, AShrunkPictureAnswersInFilePixelsAtEveryZoom) {
  // A 30000 x 20000 file, read shrunk to 3000 x 2000.
  Request request(panels, source, picture(3000, 2000, 0.1));
  QDialog* panel = waitForPanel();
  ASSERT_TRUE(panel);
  QWidget* canvas = child<QWidget>(panel, "crop.canvas");
  testing::processPendingEvents();
  // repaint() draws at once, so each zoom really makes its scaled copy. The steps to 250 and 400
  // each need a larger copy made from the picture; the last 100 takes its pixels from the copy
  // made at 400.
  canvas->repaint();
  auto* zoom = child<QSlider>(panel, "crop.zoom");
  // Fitted by the height: 0.21 points a pixel at zoom 1.
  const std::pair<int, QSize> zooms[] = {
      {100, {630, 420}}, {250, {1575, 1050}}, {400, {2520, 1680}}, {100, {630, 420}}};
  for (const auto& [value, size] : zooms) {
    zoom->setValue(value);
    canvas->repaint();
    EXPECT_EQ(canvas->size(), size);
  }
  QTest::mouseClick(child<QPushButton>(panel, "crop.selectAll"), Qt::LeftButton);
  QTest::keyClick(panel, Qt::Key_Return);
  // The picture holds 3000 x 2000 pixels, and 3000 / 0.1 = 30000: the decision has to fit the
  // file, not what was read.
  EXPECT_EQ(request.wait(), CropDecision::overwrite({0, 0, 30000, 20000}));
}

TEST_F(CropWindowTest, APictureUnderEightPixelsAndANewerPrompt) {
  Request tiny(panels, source, picture(5, 3));
  QDialog* first = waitForPanel();
  ASSERT_TRUE(first);
  QWidget* canvas = child<QWidget>(first, "crop.canvas");
  // A press without a move. A handle is in reach of (1, 1), so this is a resize by nothing, yet
  // both sides are raised to the 8 pixel minimum, past the 5 x 3 picture.
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(1, 1));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(child<QLabel>(first, "crop.size")->text(), QStringLiteral("8 × 8 px"));
  // The newer prompt ends the one still open, which then answers none.
  Request newer(panels, source, picture(20, 20));
  EXPECT_EQ(tiny.wait(), std::nullopt);
  QDialog* second = waitForPanel(first);
  ASSERT_TRUE(second);
  // A stop from the asking side has to close the window and answer none, with no key or click.
  newer.stop.request_stop();
  EXPECT_EQ(newer.wait(), std::nullopt);
  EXPECT_TRUE(processEventsUntil([] { return visibleTopLevels<QDialog>("crop.window").isEmpty(); }));
}

// This runs outside the fixture and sets no test mode of its own. The default file dialog is wired
// in but isn't opened, as Save As is not pressed.
TEST(CropWindowScreenshots, InBothPalettes) {
  LivePanels::Options options;
  options.prepareCrop = [](const FileURL& url, const Picture& image) { return prepareCropWindow(url, image); };
  LivePanels panels(options);
  Request request(panels, FileURL::path("/pictures/harbour at dusk.jpg"), picture(4000, 3000));
  QDialog* panel = waitForPanel();
  ASSERT_TRUE(panel);
  testing::saveScreenshots(*panel, "crop");
  // Ends the prompt, so the request's thread can finish while the panels still exist.
  QTest::keyClick(panel, Qt::Key_Escape);
  EXPECT_EQ(request.wait(), std::nullopt);
}

}  // namespace
}  // namespace palvex
