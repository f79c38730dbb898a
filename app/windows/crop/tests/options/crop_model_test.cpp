// The crop geometry: fitting, the first selection, hit testing, drags and
// clamping, as tables over small rasters made here.

#include <gtest/gtest.h>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/windows/crop/CropSaveRequest.hpp"
#include "palvex/windows/crop/CropModel.hpp"

namespace palvex {
namespace {

// Every byte is 0x80, as the geometry depends on sizes and not on content. With the file size left
// at 0, the model measures in the raster's own pixels.
std::shared_ptr<const CropRaster> raster(int width, int height, int fileWidth = 0, int fileHeight = 0) {
  auto made = std::make_shared<CropRaster>();
  made->width = width;
  made->height = height;
  made->stride = width * 4;
  made->rgba.assign(static_cast<std::size_t>(made->stride) * height, 0x80);
  made->fileWidth = fileWidth;
  made->fileHeight = fileHeight;
  return made;
}

CropModel model(int width, int height) { return CropModel(FileURL::path("/p/a.png"), raster(width, height)); }

// The fit brings the height down to 420 points and doesn't enlarge a small picture: 4000 x 3000
// gets the scale 420 / 3000 = 0.14 and shows as 560 x 420, while 500 x 300 stays as it is. The
// selection starts a tenth of each side in.
TEST(CropModel, FitsTheImageAndStartsTenPercentInside) {
  struct Case {
    int width, height;
    double zoom;
    CropSize display;
    CropRect initial;
  };
  // Zoom 4 multiplies the displayed size alone, as the selection is in picture pixels. With 1001
  // pixels the tenth is 100.1, which rounds to 100 and leaves 801. A 5 x 5 picture is selected
  // whole, and an empty one gives zero sizes.
  const Case cases[] = {
      {4000, 3000, 1, {560, 420}, {400, 300, 3200, 2400}},
      {4000, 3000, 4, {2240, 1680}, {400, 300, 3200, 2400}},
      {500, 300, 1, {500, 300}, {50, 30, 400, 240}},
      {1000, 800, 1, {525, 420}, {100, 80, 800, 640}},
      {1001, 801, 1, {1001 * (420.0 / 801), 420}, {100, 80, 801, 641}},
      {5, 5, 1, {5, 5}, {0, 0, 5, 5}},
      {0, 0, 1, {0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    CropModel m = model(c.width, c.height);
    m.setZoom(c.zoom);
    EXPECT_DOUBLE_EQ(m.displaySize().width, c.display.width);
    EXPECT_DOUBLE_EQ(m.displaySize().height, c.display.height);
    EXPECT_EQ(m.selection(), c.initial);
  }
}

TEST(CropModel, ZoomIsHeldToItsRangeAndLeavesTheSelection) {
  CropModel m = model(640, 420);
  const CropRect before = m.selection();
  // Each pair is the zoom asked for and the zoom held. NaN compares false with everything, so
  // plain bounds checks would let it through; it has to come out as 1.
  const std::pair<double, double> cases[] = {{4, 4}, {9, 4}, {0.5, 1}, {std::nan(""), 1}, {2.5, 2.5}};
  for (const auto& [asked, held] : cases) {
    SCOPED_TRACE(asked);
    m.setZoom(asked);
    EXPECT_EQ(m.zoom(), held);
    EXPECT_EQ(m.selection(), before);
  }
  m.setZoom(4);
  EXPECT_EQ(m.displaySize(), (CropSize{2560, 1680}));
}

TEST(CropModel, APressDecidesWhatTheDragDoes) {
  // 500 x 300 at scale 1: the selection is 50, 30, 400, 240.
  struct Case {
    const char* name;
    CropPoint at;
    CropDrag expected;
  };
  const CropRect start{50, 30, 400, 240};
  // The left handle sits at (50, 150), so a press at (39, 150) is 11 points off and still takes
  // it. At (10, 290) the nearest handle is 40 points away, and a new selection begins from the
  // pressed point.
  const Case cases[] = {
      {"top-left handle", {52, 28}, CropDrag::resize(CropHandle::topLeft, start)},
      {"within reach outside the selection", {39, 150}, CropDrag::resize(CropHandle::left, start)},
      {"bottom edge", {250, 281}, CropDrag::resize(CropHandle::bottom, start)},
      {"inside", {200, 100}, CropDrag::move(start)},
      {"right and bottom edges are outside", {460, 280}, CropDrag::resize(CropHandle::bottomRight, start)},
      {"far outside", {10, 290}, CropDrag::create({10, 290})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model(500, 300).drag(c.at), c.expected);
  }
  // A selection so small that all handles are in reach: corners first.
  CropModel tiny = model(500, 300);
  tiny.apply(CropDrag::create({100, 100}), {0, 0});
  EXPECT_EQ(tiny.selection(), (CropRect{100, 100, 8, 8}));
  // This is the middle of the selection, 4 points from the edge handles and about 5.7 from the
  // corners. A corner wins all the same, so the distance doesn't decide.
  EXPECT_EQ(tiny.drag({104, 104}).handle, CropHandle::topLeft);
  EXPECT_EQ(tiny.drag({104, 104}).kind, CropDrag::Kind::resize);
}

// The edge opposite the handle is the anchor. The left handle 95 to the right would leave 200 -
// 195 = 5 pixels, so the left edge is held at 192; at 110 the edges have crossed by 10 and the
// selection turns over to 200..210. Past the image edge the size is kept: 150 to the left gives
// -50..200, which is shifted to 0..250.
TEST(CropModel, DragsAreClampedRoundedAndFollowThePointer) {
  struct Case {
    const char* name;
    int width, height;
    CropRect start;
    std::function<CropDrag(const CropModel&)> drag;
    CropSize translation;
    CropRect expected;
  };
  const CropRect hundred{100, 50, 100, 100};
  // The inner lambda reads the selection when it is called, after the case's start has been put in
  // place.
  const auto resize = [](CropHandle handle) {
    return [handle](const CropModel& m) { return CropDrag::resize(handle, m.selection()); };
  };
  const auto move = [](const CropModel& m) { return CropDrag::move(m.selection()); };
  // Halves go away from zero, so 100.5 becomes 101 where rounding to even would give 100. The 8
  // pixel minimum wins over the picture's size, so in a 5 x 5 picture the selection reaches past
  // the edges.
  const Case cases[] = {
      {"left handle 95 right stops at 8", 500, 300, hundred, resize(CropHandle::left), {95, 0}, {192, 50, 8, 100}},
      {"left handle 104 right: still 8", 500, 300, hundred, resize(CropHandle::left), {104, 0}, {192, 50, 8, 100}},
      {"left handle 110 right flips", 500, 300, hundred, resize(CropHandle::left), {110, 0}, {200, 50, 10, 100}},
      {"top-left handle moves two edges", 500, 300, hundred, resize(CropHandle::topLeft), {-20, -10},
       {80, 40, 120, 110}},
      {"bottom handle up past the top flips", 500, 300, hundred, resize(CropHandle::bottom), {0, -130},
       {100, 20, 100, 30}},
      {"left handle past the image edge shifts", 500, 300, hundred, resize(CropHandle::left), {-150, 0},
       {0, 50, 250, 100}},
      {"move past the edge stops without shrinking", 500, 300, hundred, move, {1000, -1000}, {400, 0, 100, 100}},
      {"move rounds halves away from zero", 500, 300, hundred, move, {0.5, 0.4}, {101, 50, 100, 100}},
      {"create outside the image is shifted in", 500, 300, hundred,
       [](const CropModel&) { return CropDrag::create({480, 290}); }, {100, 100}, {400, 200, 100, 100}},
      {"create a backwards drag", 500, 300, hundred, [](const CropModel&) { return CropDrag::create({300, 200}); },
       {-100, -50}, {200, 150, 100, 50}},
      {"create larger than the image keeps the image size", 500, 300, hundred,
       [](const CropModel&) { return CropDrag::create({0, 0}); }, {900, 900}, {0, 0, 500, 300}},
      {"an image under 8 px gets an 8 px selection", 5, 5, {0, 0, 5, 5},
       [](const CropModel&) { return CropDrag::create({1, 1}); }, {1, 1}, {0, 0, 8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CropModel m = model(c.width, c.height);
    // A new model has its inset selection, so another start is set by a resize that carries it and
    // moves nothing. This is skipped when they already agree: the 5 x 5 start would otherwise be
    // raised to the 8 pixel minimum.
    if (m.selection() != c.start) m.apply(CropDrag::resize(CropHandle::topLeft, c.start), {0, 0});
    ASSERT_EQ(m.selection(), c.start);
    const CropDrag drag = c.drag(m);
    // The translation counts from the press. If apply() added to the current selection, half and
    // whole would sum to one and a half times the way.
    m.apply(drag, {c.translation.width / 2, c.translation.height / 2});  // an update on the way
    m.apply(drag, c.translation);
    EXPECT_EQ(m.selection(), c.expected);
  }
}

TEST(CropModel, MovingBackRestoresAndScaleConvertsPointsToPixels) {
  CropModel m = model(4000, 3000);  // fit 0.14
  const CropRect start = m.selection();
  // In pixels this is (280 / 0.14, 210 / 0.14) = (2000, 1500), the middle of the picture and far
  // from the handles.
  const CropDrag drag = m.drag({280, 210});
  ASSERT_EQ(drag.kind, CropDrag::Kind::move);
  m.apply(drag, {14, 0});  // 14 points = 100 pixels
  EXPECT_EQ(m.selection(), (CropRect{500, 300, 3200, 2400}));
  m.apply(drag, {0, 0});
  EXPECT_EQ(m.selection(), start);
}

TEST(CropModel, SelectAllAndTellsOnlyOfChanges) {
  CropModel m = model(1920, 1080);
  int changes = 0;
  // The first selectAll() is the one change. The repeat, the clamp() of a valid selection and the
  // zoom it already has must stay silent.
  m.setOnChange([&] { ++changes; });
  m.selectAll();
  EXPECT_EQ(m.selection(), (CropRect{0, 0, 1920, 1080}));
  m.selectAll();
  m.clamp();
  m.setZoom(1);
  EXPECT_EQ(changes, 1);
}

TEST(CropModel, MeasuresInFilePixelsWhateverTheRasterHolds) {
  // A 30000 x 20000 file shown from 300 x 200 pixels.
  CropModel m(FileURL::path("/p/huge.tif"), raster(300, 200, 30000, 20000));
  // The fit goes by the file: 420 / 20000 = 0.021, and 30000 * 0.021 = 630. Going by the raster
  // would show 300 x 200.
  EXPECT_EQ(m.displaySize(), (CropSize{630, 420}));
  m.selectAll();
  EXPECT_EQ(m.fileRect(), (CropRect{0, 0, 30000, 20000}));
}

TEST(CropRaster, MadeFromPicturesWithAndWithoutAlphaAndAveragedDownWhenLarge) {
  const auto made = [](int width, int height, bool alpha, std::vector<std::uint8_t> pixels, double scale = 1) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.hasAlpha = alpha;
    picture.pixels = std::move(pixels);
    picture.scale = scale;
    return picture;
  };
  struct Case {
    const char* name;
    Picture picture;
    int maxWidth, maxHeight;
    std::vector<std::uint8_t> rgba;
    int width, height, fileWidth, fileHeight;
  };
  // With a limit of 2, the 3 x 2 picture is averaged in blocks of 2 x 2: (0 + 10 + 20 + 30) / 4 =
  // 15, and the last block, one column wide, gives (90 + 99) / 2 = 94.5, rounded to 95. The file
  // size divides by the scale, so 2 pixels at 0.5 mean 4. Five bytes where six are needed give an
  // empty raster, not a partial one.
  const Case cases[] = {
      {"RGB becomes opaque RGBA", made(2, 1, false, {1, 2, 3, 4, 5, 6}), 10, 10, {1, 2, 3, 255, 4, 5, 6, 255}, 2, 1, 2, 1},
      {"RGBA is kept", made(1, 1, true, {1, 2, 3, 4}), 10, 10, {1, 2, 3, 4}, 1, 1, 1, 1},
      {"a shrunk picture keeps the file's size", made(2, 1, false, {0, 0, 0, 0, 0, 0}, 0.5), 10, 10,
       {0, 0, 0, 255, 0, 0, 0, 255}, 2, 1, 4, 2},
      {"averaged by whole blocks, cut at the edge", made(3, 2, false, {0, 0, 0, 10, 10, 10, 90, 90, 90,  //
                                                                       20, 20, 20, 30, 30, 30, 99, 99, 99}),
       2, 2, {15, 15, 15, 255, 95, 95, 95, 255}, 2, 1, 3, 2},
      {"averaged by threes, rounded", made(3, 1, true, {0, 0, 0, 0, 1, 1, 1, 3, 1, 1, 1, 3}), 1, 1, {1, 1, 1, 2}, 1, 1, 3,
       1},
      {"bytes short of the size: nothing", made(2, 1, false, {1, 2, 3, 4, 5}), 10, 10, {}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CropRaster raster = CropRaster::from(c.picture, c.maxWidth, c.maxHeight);
    EXPECT_EQ(raster.rgba, c.rgba);
    EXPECT_EQ(raster.width, c.width);
    EXPECT_EQ(raster.height, c.height);
    EXPECT_EQ(raster.stride, c.width * 4);
    EXPECT_EQ(raster.fileWidth, c.fileWidth);
    EXPECT_EQ(raster.fileHeight, c.fileHeight);
    EXPECT_EQ(raster.opaque, !c.picture.hasAlpha);
  }
}

}  // namespace
}  // namespace palvex

namespace palvex {
namespace {

TEST(CropSaveRequest, NamesTheCopyBesideItsSourceInTheSourcesFormat) {
  // In test mode a text comes back as its key, which is why image.suffix.cropped stands in the
  // expected names.
  L10n::ScopedTestMode keys;
  struct Case {
    const char* source;
    CropSaveRequest expected;
  };
  // The addition goes before the last dot, so a.b.tiff keeps its inner dot, and JPG keeps its case
  // while defaultSuffix is jpg. WebP and a name without an extension get the PNG type. The byte
  // 0xff is not valid UTF-8 and has to pass unchanged.
  const Case cases[] = {
      {"/p/photo.JPG", {FileURL::path("/p", true), "photo (image.suffix.cropped).JPG", "image/jpeg", "jpg"}},
      {"/p/a.b.tiff", {FileURL::path("/p", true), "a.b (image.suffix.cropped).tiff", "image/tiff", "tiff"}},
      {"/p/anim.webp", {FileURL::path("/p", true), "anim (image.suffix.cropped).webp", "image/png", "png"}},
      {"/p/noext", {FileURL::path("/p", true), "noext (image.suffix.cropped)", "image/png", "png"}},
      {"/p/\xff.png", {FileURL::path("/p", true), "\xff (image.suffix.cropped).png", "image/png", "png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const CropSaveRequest request = CropSaveRequest::forSource(FileURL::path(c.source));
    EXPECT_EQ(request.directory.path(), c.expected.directory.path());
    EXPECT_EQ(request.suggestedName, c.expected.suggestedName);
    EXPECT_EQ(request.mimeType, c.expected.mimeType);
    EXPECT_EQ(request.defaultSuffix, c.expected.defaultSuffix);
  }
}

}  // namespace
}  // namespace palvex
