// The notification client on a desktop without GNOME's per-application
// notification settings: a program of its own, since GSettings reads its
// schemas once per program.

#include <gtest/gtest.h>

#include "palvex/platform/DesktopNotifications.hpp"
#include "palvex/testing/FakeNotificationServer.hpp"

namespace palvex {
namespace {

TEST(DesktopNotificationsWithoutGnome, NoSwitchLetsNotificationsThrough) {
  testing::useTestNotificationSettings(testing::GnomeNotificationSchema::missing);
  EXPECT_TRUE(DesktopNotifications::enabledForApplication());
}

}  // namespace
}  // namespace palvex
