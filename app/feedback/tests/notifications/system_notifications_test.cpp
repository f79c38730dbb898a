// System notifications as executors post them, against a fake notification
// server on a bus of this program's own, with GNOME's per-application
// settings in memory.

#include "palvex/feedback/SystemNotifications.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvex/support/Log.hpp"
#include "palvex/testing/FakeNotificationServer.hpp"

namespace palvex {
namespace {

using testing::FakeNotificationServer;

constexpr int kWarning = 3;  // journal priority of warnings and errors alike
const LogRecord kDenied{LogCategory::action, kWarning,
                        "Notifications not authorized (status 1); falling back to the toast"};

class SystemNotificationsTest : public ::testing::Test {
 protected:
  // Once per program in fact; here, so that a failure fails the test.
  void SetUp() override {
    testing::usePrivateSessionBus();
    testing::useTestNotificationSettings(testing::GnomeNotificationSchema::installed);
    testing::setGnomeNotificationSwitch(true);
  }
  void TearDown() override { testing::setGnomeNotificationSwitch(true); }

  LogCapture log_;
};

TEST_F(SystemNotificationsTest, PostsWhileAServerAnswers) {
  FakeNotificationServer server;
  SystemNotifications notifications;
  EXPECT_EQ(notifications.authorization(), NotificationAuthorization::authorized);
  EXPECT_TRUE(notifications.ensureAuthorized());

  EXPECT_TRUE(notifications.post("Renamed 2 files", "<b>a&b</b>.txt"));
  EXPECT_TRUE(notifications.post("", ""));
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].summary, "Renamed 2 files");
  EXPECT_EQ(calls[0].body, "&lt;b&gt;a&amp;b&lt;/b&gt;.txt");
  EXPECT_EQ(calls[0].replacesID, 0U);
  EXPECT_EQ(calls[0].hints.at("desktop-entry"), "com.tomsel.palvex");
  EXPECT_EQ(calls[1].summary, "");
  EXPECT_EQ(calls[1].body, "");
  EXPECT_TRUE(log_.records().empty());
}

TEST_F(SystemNotificationsTest, FallsBackWhenNothingIsPosted) {
  using Answer = FakeNotificationServer::Answer;
  const auto notDelivered = [](GQuark domain, int code) {
    return LogRecord{
        LogCategory::action, kWarning,
        "Notification not delivered: GLibError " + std::string(g_quark_to_string(domain)) + "#" + std::to_string(code)};
  };
  struct Case {
    const char* name;
    std::optional<Answer> server;  // none: nobody owns the name
    bool switchOn;
    bool authorized;
    std::size_t calls;
    std::vector<LogRecord> records;  // of post()
  };
  const Case cases[] = {
      {"no server on the bus", std::nullopt, true, false, 0, {kDenied}},
      {"GNOME's switch off", Answer::deliver, false, false, 0, {kDenied}},
      {"the server refuses", Answer::fail, true, true, 1, {notDelivered(G_DBUS_ERROR, G_DBUS_ERROR_FAILED)}},
      {"the server never answers", Answer::never, true, true, 1, {notDelivered(G_IO_ERROR, G_IO_ERROR_TIMED_OUT)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::setGnomeNotificationSwitch(c.switchOn);
    std::unique_ptr<FakeNotificationServer> server;
    if (c.server) server = std::make_unique<FakeNotificationServer>(*c.server);
    // Only the server that never answers waits for the time-out; a short one
    // keeps the test quick.
    SystemNotifications notifications(
        {.timeout = c.server == Answer::never ? std::chrono::milliseconds(200) : DesktopNotifications::defaultTimeout});

    log_.clear();
    EXPECT_EQ(notifications.ensureAuthorized(), c.authorized);
    EXPECT_EQ(log_.records(), c.authorized ? std::vector<LogRecord>{} : std::vector<LogRecord>{kDenied});

    log_.clear();
    EXPECT_FALSE(notifications.post("Title", "Body"));
    EXPECT_EQ(log_.records(), c.records);
    if (server) {
      EXPECT_TRUE(server->waitForCalls(c.calls));
      EXPECT_EQ(server->calls().size(), c.calls);
    }
  }
}

}  // namespace
}  // namespace palvex
