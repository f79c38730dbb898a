#include "palvex/platform/DistributedNotifications.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace palvex {
namespace {

// Runs the default main context until `done` holds or `limit` has passed.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

void pumpFor(std::chrono::milliseconds span) {
  pumpUntil([] { return false; }, span);
}

// Test processes share one session bus and run side by side: each uses names of its own.
std::string uniqueName(const std::string& suffix) {
  return "com.tomsel.palvex.test-" + std::to_string(getpid()) + "." + suffix;
}

TEST(DistributedNotifications, ObserversSeeOnlyTheirOwnName) {
  std::vector<std::string> seen;
  DistributedNotificationObserver config(uniqueName("config-changed"), [&] { seen.push_back("config"); });
  DistributedNotificationObserver request(uniqueName("request-posted"), [&] { seen.push_back("request"); });

  postDistributedNotification(uniqueName("request-posted"));
  postDistributedNotification(uniqueName("config-changed"));
  postDistributedNotification(uniqueName("config-changed.other"));
  ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 2; }, std::chrono::seconds(5)));
  pumpFor(std::chrono::milliseconds(100));

  EXPECT_EQ(seen, (std::vector<std::string>{"request", "config"}));
}

TEST(DistributedNotifications, AnotherConnectionsSignalIsSeenAndAForeignShapeIsNot) {
  int calls = 0;
  const std::string name = uniqueName("config-changed");
  DistributedNotificationObserver observer(name, [&] { ++calls; });

  // A second, private connection stands in for the other program.
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(address, nullptr);
  GDBusConnection* peer = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  ASSERT_NE(peer, nullptr);
  // Same name under another interface or path: not ours.
  g_dbus_connection_emit_signal(peer, nullptr, "/com/tomsel/palvex", "com.example.Other", "Posted",
                                g_variant_new("(s)", name.c_str()), nullptr);
  g_dbus_connection_emit_signal(peer, nullptr, "/elsewhere", "com.tomsel.palvex.Notify", "Posted",
                                g_variant_new("(s)", name.c_str()), nullptr);
  g_dbus_connection_emit_signal(peer, nullptr, "/com/tomsel/palvex", "com.tomsel.palvex.Notify", "Posted",
                                g_variant_new("(s)", name.c_str()), nullptr);
  g_dbus_connection_flush_sync(peer, nullptr, nullptr);

  ASSERT_TRUE(pumpUntil([&] { return calls >= 1; }, std::chrono::seconds(5)));
  pumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(calls, 1);
  g_object_unref(peer);
}

TEST(DistributedNotifications, NothingArrivesAfterTheObserverIsGone) {
  const std::string name = uniqueName("request-posted");
  int calls = 0;
  {
    DistributedNotificationObserver observer(name, [&] { ++calls; });
    postDistributedNotification(name);
  }
  int later = 0;
  DistributedNotificationObserver witness(name, [&] { ++later; });
  postDistributedNotification(name);
  ASSERT_TRUE(pumpUntil([&] { return later >= 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(calls, 0);
}

TEST(DistributedNotifications, AThrowingObserverDoesNotStopTheLoop) {
  int calls = 0;
  const std::string name = uniqueName("config-changed");
  DistributedNotificationObserver thrower(name, [&] {
    ++calls;
    throw std::runtime_error("observer failed");
  });
  postDistributedNotification(name);
  postDistributedNotification(name);
  EXPECT_TRUE(pumpUntil([&] { return calls >= 2; }, std::chrono::seconds(5)));
}

TEST(DistributedNotifications, NamesMustBeUTF8) {
  EXPECT_THROW(postDistributedNotification("bad\xff"), std::invalid_argument);
  EXPECT_THROW(DistributedNotificationObserver("bad\xff", [] {}), std::invalid_argument);
}

}  // namespace
}  // namespace palvex
