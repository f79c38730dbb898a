// The notification client against a fake server on a bus of this program's
// own, with GNOME's per-application settings in memory.

#include "palvex/platform/DesktopNotifications.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "palvex/platform/MainContext.hpp"
#include "palvex/testing/FakeNotificationServer.hpp"

namespace palvex {
namespace {

using testing::FakeNotificationServer;

// Gives each test the same start: a private session bus, the test settings with GNOME's schema
// installed, and the switch on. A test builds its own fake server, or none, and then its client.
class DesktopNotificationsTest : public ::testing::Test {
 protected:
  // Once per program in fact; here, so that a failure fails the test.
  void SetUp() override {
    testing::usePrivateSessionBus();
    testing::useTestNotificationSettings(testing::GnomeNotificationSchema::installed);
    // The switch is set back on before each test, because the settings outlive a test and
    // FollowsGnomesSwitchForTheApplication changes them.
    testing::setGnomeNotificationSwitch(true);
  }
};

// The error a call ends in, or none when it succeeds.
std::optional<GLibError> errorOf(const DesktopNotifications& client, const std::string& summary,
                                 const std::string& body) {
  // Only a GLibError becomes a result. An exception of another type leaves this function and fails
  // the calling test.
  try {
    client.notify(summary, body);
  } catch (const GLibError& error) {
    return error;
  }
  // Reached only when notify returned normally; its id is dropped here.
  return std::nullopt;
}

TEST_F(DesktopNotificationsTest, PostsEachNotificationAsANewOneOfTheApplication) {
  FakeNotificationServer server;
  const DesktopNotifications client;
  EXPECT_TRUE(client.serverAnswers());

  // The ids are the server's: this fake counts up from 1, so a second notification that replaced
  // the first would not show as 2.
  EXPECT_EQ(client.notify("Converted <b>a&b</b>.png", "<b>a&b</b> is ready"), 1U);
  EXPECT_EQ(client.notify("Converted", "Done"), 2U);
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 2U);
  const auto& call = calls[0];
  EXPECT_EQ(call.appName, "Palvex");
  // In the notification protocol 0 means that nothing is replaced. Both calls must send it, or the
  // second would take the place of the first on screen.
  EXPECT_EQ(call.replacesID, 0U);
  EXPECT_EQ(call.appIcon, "com.tomsel.palvex");
  EXPECT_EQ(call.summary, "Converted <b>a&b</b>.png");
  // The body may carry markup in the protocol, so <, > and & are escaped: a&b goes out as a&amp;b.
  // The summary is plain text and goes out unchanged, as checked above.
  EXPECT_EQ(call.body, "&lt;b&gt;a&amp;b&lt;/b&gt; is ready");
  EXPECT_TRUE(call.actions.empty());
  EXPECT_EQ(call.hints, (std::map<std::string, std::string>{{"desktop-entry", "com.tomsel.palvex"},
                                                            {"sound-name", "message-new-instant"}}));
  // In the protocol -1 leaves it to the server how long the notification shows.
  EXPECT_EQ(call.expireTimeout, -1);
  EXPECT_EQ(calls[1].replacesID, 0U);
  EXPECT_EQ(calls[1].summary, "Converted");
  EXPECT_EQ(calls[1].body, "Done");
}

TEST_F(DesktopNotificationsTest, SendsTextAsItShows) {
  struct Case {
    const char* name;
    std::string summary, body;
    std::string sentSummary, sentBody;
  };
  // The ampersand of an existing entity is escaped again: &amp; is sent as &amp;amp;, so the
  // reader sees the five characters that were passed in. The strings with a NUL are built with
  // their length, since a plain literal would end at the NUL and the case would test only "a" and
  // "c".
  const Case cases[] = {
      {"empty texts", "", "", "", ""},
      {"quotes stay", "It's \"done\"", "Tom's \"file\"", "It's \"done\"", "Tom's \"file\""},
      {"markup in the body", "<i>x</i>", "<a href='x'>&amp;</a>", "<i>x</i>", "&lt;a href='x'&gt;&amp;amp;&lt;/a&gt;"},
      // Both turn into U+FFFD.
      {"not UTF-8", "caf\xE9", "caf\xE9 <", "caf\uFFFD", "caf\uFFFD &lt;"},
      {"a NUL byte", std::string("a\0b", 3), std::string("c\0d", 3), "a\uFFFDb", "c\uFFFDd"},
  };
  FakeNotificationServer server;
  const DesktopNotifications client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One server records all the cases, so each case counts from what was there before it. The
    // size check also has to come before calls.back(), which needs a call to look at.
    const auto before = server.calls().size();
    client.notify(c.summary, c.body);
    const auto calls = server.calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().summary, c.sentSummary);
    EXPECT_EQ(calls.back().body, c.sentBody);
  }
}

TEST_F(DesktopNotificationsTest, NoServerOnTheBus) {
  const DesktopNotifications client;
  EXPECT_FALSE(client.serverAnswers());
  // The bus says at once that nobody has the name; nothing waits for a
  // time-out.
  const auto error = errorOf(client, "Title", "Body");
  // Fatal, because the lines below dereference the optional.
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorDomain(), g_quark_to_string(G_DBUS_ERROR));
  EXPECT_EQ(error->errorCode(), G_DBUS_ERROR_SERVICE_UNKNOWN);
}

TEST_F(DesktopNotificationsTest, AServerThatRefusesTheNotification) {
  FakeNotificationServer server(FakeNotificationServer::Answer::fail);
  const DesktopNotifications client;
  EXPECT_TRUE(client.serverAnswers());
  const auto error = errorOf(client, "Title", "Body");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorDomain(), g_quark_to_string(G_DBUS_ERROR));
  EXPECT_EQ(error->errorCode(), G_DBUS_ERROR_FAILED);
  // The refused call is recorded once, so the client did not try again after the error.
  EXPECT_EQ(server.calls().size(), 1U);
}

TEST_F(DesktopNotificationsTest, AServerThatNeverAnswersTimesOut) {
  FakeNotificationServer server(FakeNotificationServer::Answer::never);
  // 100 ms keeps the test short while the fake stays silent.
  const DesktopNotifications client({.timeout = std::chrono::milliseconds(100)});
  const auto started = std::chrono::steady_clock::now();
  const auto error = errorOf(client, "Title", "Body");
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorDomain(), g_quark_to_string(G_IO_ERROR));
  EXPECT_EQ(error->errorCode(), G_IO_ERROR_TIMED_OUT);
  // The client's own time-out ended the wait, not the default one.
  EXPECT_LT(waited, DesktopNotifications::defaultTimeout);
  // The time-out ends only the client's wait. The message had been sent, so the test waits for the
  // server to record it instead of reading calls() at once.
  EXPECT_TRUE(server.waitForCalls(1));
}

TEST_F(DesktopNotificationsTest, FollowsGnomesSwitchForTheApplication) {
  EXPECT_TRUE(DesktopNotifications::enabledForApplication());
  testing::setGnomeNotificationSwitch(false);
  // The second answer differs from the first with no object rebuilt in between, so the setting
  // must be read again on each question and not kept from the first.
  EXPECT_FALSE(DesktopNotifications::enabledForApplication());
  testing::setGnomeNotificationSwitch(true);
  EXPECT_TRUE(DesktopNotifications::enabledForApplication());
}

}  // namespace
}  // namespace palvex
