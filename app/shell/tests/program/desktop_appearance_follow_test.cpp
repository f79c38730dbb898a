// The program follows the desktop's colour scheme while it runs: a change
// the settings portal announces on the session bus (a private one here)
// switches the palette and the tray icon's colours while the appearance is
// "system", and nothing while the user chose one.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QSystemTrayIcon>

#include <memory>
#include <string>
#include <vector>

#include "QuietEnvironment.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/shell/AppEnvironment.hpp"
#include "palvex/shell/widgets/AppDelegate.hpp"
#include "palvex/shell/widgets/StatusBarController.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/testing/PrivateSessionBus.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

// A connection of its own that announces colour-scheme changes as the
// settings portal does.
class PortalSignals {
 public:
  PortalSignals() {
    connection_ = testing::newSessionBusConnection();
  }
  ~PortalSignals() {
    if (connection_ == nullptr) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  bool connected() const { return connection_ != nullptr; }

  void colourScheme(guint32 value) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                g_variant_new_uint32(value)),
                                  nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  GDBusConnection* connection_ = nullptr;
};

bool isDark(const QColor& colour) { return colour.lightness() < 128; }

// The lightness of the most opaque pixel of the tray icon's picture.
bool trayGlyphIsLight(const QSystemTrayIcon& tray) {
  const QImage image = tray.icon().pixmap(QSize(16, 16)).toImage();
  QColor strongest;
  int alpha = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() > alpha) {
        alpha = pixel.alpha();
        strongest = pixel;
      }
    }
  }
  return alpha > 0 && strongest.lightness() >= 128;
}

class DesktopAppearanceFollowTest : public ::testing::Test {
 protected:
  DesktopAppearanceFollowTest() {
    testing::usePrivateSessionBus();
    environment_ = testing::makeQuietEnvironment(container_, scheduler_, testing::quietEnvironmentOptions(scheduler_));
  }

  std::unique_ptr<AppDelegate> launch() {
    auto delegate = std::make_unique<AppDelegate>(
        AppDelegate::Dependencies{*qApp, *environment_, scheduler_, AppDelegate::Mode::application},
        parseLaunchArguments(std::vector<std::string>{"--background"}));
    delegate->finishLaunching();
    delegate->followDesktopAppearance();
    return delegate;
  }

  testing::ScopedHome home_;
  testing::TempDir scratch_;
  FileURL container_ = FileURL::path((scratch_.path() / "container").string(), true);
  std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
  std::unique_ptr<AppEnvironment> environment_;
};

TEST_F(DesktopAppearanceFollowTest, AColourSchemeChangeSwitchesThePaletteAndTheTrayWhileRunning) {
  auto delegate = launch();
  PortalSignals portal;
  ASSERT_TRUE(portal.connected());
  ASSERT_NE(delegate->statusBar()->trayIcon(), nullptr);
  EXPECT_FALSE(isDark(QApplication::palette().color(QPalette::Window)));

  // The watch subscribes once the bus connection is made: announce until
  // the first change is seen.
  ASSERT_TRUE(testing::processEventsUntil([&] {
    portal.colourScheme(1);
    return isDark(QApplication::palette().color(QPalette::Window));
  }));
  EXPECT_TRUE(trayGlyphIsLight(*delegate->statusBar()->trayIcon())) << "a dark glyph on a dark panel";
  // Named, so that a panel that finds the symbolic icon tints it itself.
  EXPECT_EQ(delegate->statusBar()->trayIcon()->icon().name(), QStringLiteral("com.tomsel.palvex-symbolic"));

  portal.colourScheme(2);
  ASSERT_TRUE(testing::processEventsUntil([] { return !isDark(QApplication::palette().color(QPalette::Window)); }));
  EXPECT_FALSE(trayGlyphIsLight(*delegate->statusBar()->trayIcon()));

  // The user's own choice stays whatever the desktop says.
  environment_->settings().update([](AppSettings& settings) { settings.appearance = AppearanceMode::light; });
  portal.colourScheme(1);
  ASSERT_TRUE(testing::processEventsUntil([&] { return delegate->systemPrefersDark(); }));
  EXPECT_FALSE(isDark(QApplication::palette().color(QPalette::Window)));
}

}  // namespace
}  // namespace palvex
