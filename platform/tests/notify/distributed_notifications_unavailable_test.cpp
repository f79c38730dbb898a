// Without a session bus a post is logged and dropped: it neither throws nor
// blocks its caller. A process of its own: the connection is made once per
// process.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "palvex/platform/DistributedNotifications.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;

TEST(DistributedNotificationsUnavailableTest, APostIsLoggedAndDropped) {
  palvex::testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/palvex-bus");
  LogCapture capture;
  const std::string name = "com.tomsel.palvex.test.unheard";
  EXPECT_NO_THROW(postDistributedNotification(name));

  // The failure comes from the poster's own thread.
  std::vector<LogRecord> records;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((records = capture.records()).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].category, LogCategory::ipc);
  const std::string expected = "Could not post " + name + ": no session bus: GLibError ";
  EXPECT_EQ(records[0].message.substr(0, expected.size()), expected) << records[0].message;
}
