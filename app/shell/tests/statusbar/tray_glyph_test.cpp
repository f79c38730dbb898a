// The tray's glyph shows on a panel of any colour: a dark panel while the
// desktop is light (and the other way round) still sees it, because the
// glyph is ringed with the opposite lightness; an X11 tray manager that names
// the colour of its icons (_NET_SYSTEM_TRAY_COLORS) gets its glyph in that
// colour, read from a real X server (Xvfb) here.

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "palvex/feedback/widgets/BrandIcon.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/shell/widgets/XEmbedTrayColours.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

constexpr int kTraySize = 22;

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& colour) {
  const auto linear = [](double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The glyph as a panel of `background` shows it.
QImage onPanel(const QImage& glyph, const QColor& background) {
  QImage panel(glyph.size(), QImage::Format_ARGB32);
  panel.fill(background);
  QPainter painter(&panel);
  painter.drawImage(0, 0, glyph);
  return panel;
}

// The strongest contrast any pixel of the shown glyph makes with the panel,
// and how many pixels reach `enough` of it.
struct Visibility {
  double strongest = 1;
  int clearPixels = 0;
};
Visibility visibility(const QImage& glyph, const QColor& background, double enough) {
  const QImage shown = onPanel(glyph, background);
  Visibility result;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const double ratio = contrast(shown.pixelColor(x, y), background);
      result.strongest = std::max(result.strongest, ratio);
      if (ratio >= enough) ++result.clearPixels;
    }
  }
  return result;
}

QImage trayPicture(std::optional<QColor> panelForeground = std::nullopt) {
  return BrandIcon::trayIcon(panelForeground)
      .pixmap(QSize(kTraySize, kTraySize))
      .toImage()
      .convertToFormat(QImage::Format_ARGB32);
}

class TrayGlyphTest : public ::testing::Test {
 protected:
  void TearDown() override { applyAppearance(*qApp, AppearanceMode::light, false); }
};

TEST_F(TrayGlyphTest, ShowsOnDarkAndLightPanelsWhateverThePalette) {
  // The panels of the report (every pixel 0.12 grey), a mid grey and a
  // light one.
  const std::vector<QColor> panels = {QColor::fromRgbF(0.12f, 0.12f, 0.12f), QColor(128, 128, 128),
                                      QColor::fromRgbF(0.94f, 0.94f, 0.94f)};
  for (const bool dark : {false, true}) {
    applyAppearance(*qApp, dark ? AppearanceMode::dark : AppearanceMode::light, false);
    const QImage glyph = trayPicture();
    ASSERT_FALSE(glyph.isNull());
    for (const QColor& panel : panels) {
      SCOPED_TRACE(std::string(dark ? "dark" : "light") + " palette on " + panel.name().toStdString());
      // The contrast a graphic needs to be made out (3:1, WCAG's for
      // non-text), over a fair part of the glyph, not one stray pixel.
      const Visibility seen = visibility(glyph, panel, 3.0);
      EXPECT_GE(seen.strongest, 3.0);
      EXPECT_GE(seen.clearPixels, kTraySize * kTraySize / 20);
    }
  }
}

TEST_F(TrayGlyphTest, APanelsOwnColourIsTakenAsItIs) {
  const QColor named(200, 40, 40);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark palette" : "light palette");
    applyAppearance(*qApp, dark ? AppearanceMode::dark : AppearanceMode::light, false);
    const QImage glyph = trayPicture(named);
    int opaque = 0;
    for (int y = 0; y < glyph.height(); ++y) {
      for (int x = 0; x < glyph.width(); ++x) {
        const QColor pixel = glyph.pixelColor(x, y);
        if (pixel.alpha() < 128) continue;
        ++opaque;
        // No ring: every pixel of the glyph is the panel's colour.
        EXPECT_LE(std::abs(pixel.red() - named.red()) + std::abs(pixel.green() - named.green()) +
                      std::abs(pixel.blue() - named.blue()),
                  6)
            << x << "," << y;
      }
    }
    EXPECT_GT(opaque, kTraySize * kTraySize / 10);
  }
}

// A tray area of either kind with the glyph in it, four times enlarged, in
// the palette of the moment: the panel of the report, a light one, and a
// dark one that names a colour.
class TrayScene final : public QWidget {
 public:
  TrayScene() { setFixedSize(3 * 4 * (kTraySize + 12), 4 * (kTraySize + 12)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int cell = 4 * (kTraySize + 12);
    const std::vector<std::pair<QColor, std::optional<QColor>>> panels = {
        {QColor::fromRgbF(0.12f, 0.12f, 0.12f), std::nullopt},
        {QColor::fromRgbF(0.94f, 0.94f, 0.94f), std::nullopt},
        {QColor(40, 44, 52), QColor(150, 200, 255)}};
    for (std::size_t i = 0; i < panels.size(); ++i) {
      const QRect area(static_cast<int>(i) * cell, 0, cell, cell);
      painter.fillRect(area, panels[i].first);
      const QImage glyph = trayPicture(panels[i].second);
      painter.drawImage(area.adjusted(24, 24, -24, -24), glyph);
    }
  }
};

TEST_F(TrayGlyphTest, Screenshots) {
  TrayScene scene;
  EXPECT_EQ(testing::saveScreenshots(scene, "tray-glyph").size(), 2);
}

// An X server of the test's own, and a client that plays the tray manager.
class XServer {
 public:
  XServer(const fs::path& logs) {
    server_ = std::make_unique<testing::ChildProcess>(
        "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "2", "-screen", "0", "320x200x24", "-nolisten", "tcp"},
        std::map<std::string, std::string>{}, logs / "xvfb.txt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && display_.empty()) {
      std::istringstream lines(server_->output());
      std::string line;
      while (std::getline(lines, line)) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display_ = ":" + line;
      }
      if (display_.empty() && server_->waitForExit(std::chrono::milliseconds(20))) break;
    }
    if (display_.empty()) return;
    connection_ = xcb_connect(display_.c_str(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~XServer() {
    if (connection_) xcb_disconnect(connection_);
    server_->terminate();
  }

  const std::string& display() const { return display_; }
  bool connected() const { return connection_ && !xcb_connection_has_error(connection_); }

  xcb_atom_t atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
  }
  // A new window that owns the tray selection of screen 0.
  xcb_window_t becomeTrayManager() {
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(connection_, window, atom("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
    xcb_aux_sync();
    return window;
  }
  void setColours(xcb_window_t window, std::uint8_t format, const std::vector<std::uint32_t>& values) {
    std::vector<std::uint8_t> bytes;
    if (format == 8) {
      for (std::uint32_t value : values) bytes.push_back(static_cast<std::uint8_t>(value));
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_SYSTEM_TRAY_COLORS"),
                          XCB_ATOM_CARDINAL, 8, static_cast<std::uint32_t>(bytes.size()), bytes.data());
    } else {
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_SYSTEM_TRAY_COLORS"),
                          XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(values.size()), values.data());
    }
    xcb_aux_sync();
  }
  void clearColours(xcb_window_t window) {
    xcb_delete_property(connection_, window, atom("_NET_SYSTEM_TRAY_COLORS"));
    xcb_aux_sync();
  }
  void giveUpTray() {
    xcb_set_selection_owner(connection_, XCB_WINDOW_NONE, atom("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
    xcb_aux_sync();
  }

 private:
  // Every request has reached the server once a round trip has returned.
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  std::unique_ptr<testing::ChildProcess> server_;
  std::string display_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

TEST_F(TrayGlyphTest, TheTrayManagersColoursAreReadFromTheXServer) {
  testing::TempDir scratch;
  XServer x(scratch.path());
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(x.connected());

  EXPECT_EQ(xembedTrayForeground(x.display()), std::nullopt) << "no tray manager";
  const xcb_window_t tray = x.becomeTrayManager();
  EXPECT_EQ(xembedTrayForeground(x.display()), std::nullopt) << "a tray manager that names no colours";

  // Foreground, error, warning, success: 16 bits per channel.
  const std::vector<std::uint32_t> colours = {0xc8c8, 0x2828, 0x2828, 0xffff, 0, 0, 0xffff, 0xffff, 0, 0, 0xffff, 0};
  struct Case {
    const char* name;
    std::uint8_t format;
    std::vector<std::uint32_t> values;
    std::optional<QColor> read;
  };
  const std::vector<Case> cases = {
      {"twelve values", 32, colours, QColor(200, 40, 40)},
      {"too few values", 32, {0xc8c8, 0x2828, 0x2828}, std::nullopt},
      {"bytes instead of numbers", 8, colours, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    x.setColours(tray, c.format, c.values);
    const auto read = xembedTrayForeground(x.display());
    ASSERT_EQ(read.has_value(), c.read.has_value());
    if (c.read) {
      EXPECT_EQ(read->rgb(), c.read->rgb());
    }
  }

  // What the program sends such a tray: its glyph in that colour.
  x.setColours(tray, 32, colours);
  const QImage glyph = trayPicture(xembedTrayForeground(x.display()));
  int named = 0;
  for (int y = 0; y < glyph.height(); ++y) {
    for (int column = 0; column < glyph.width(); ++column) {
      const QColor pixel = glyph.pixelColor(column, y);
      if (pixel.alpha() == 255 && pixel.rgb() == QColor(200, 40, 40).rgb()) ++named;
    }
  }
  EXPECT_GT(named, 0);

  x.clearColours(tray);
  EXPECT_EQ(xembedTrayForeground(x.display()), std::nullopt);
  x.giveUpTray();
  EXPECT_EQ(xembedTrayForeground(x.display()), std::nullopt);
}

}  // namespace
}  // namespace palvex
