/*
 * Posts names on the session bus and checks which observers are called, with posts from this
 * process, from a second connection and from another program. An observer has to exist before the
 * post it should see, and its callback runs while the test pumps the default main context. The
 * callbacks therefore change plain local variables without locks. Where a test expects a signal
 * not to arrive, it first waits for one that must, then pumps a little longer so that a surplus
 * call would show.
 */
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
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // limit of zero. The iteration does not block, which lets the deadline be noticed when no event
  // comes, and the 1 ms sleep keeps the loop from spinning.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// The condition never holds, so this pumps for the whole span and the false result means nothing.
void pumpFor(std::chrono::milliseconds span) {
  pumpUntil([] { return false; }, span);
}

// Test processes share one session bus and run side by side: each uses names of its own.
std::string uniqueName(const std::string& suffix) {
  // For process 42 and "config-changed" this gives "com.tomsel.palvex.test-42.config-changed". Two
  // calls with one suffix give the same name, which the tests use to post to their observers.
  return "com.tomsel.palvex.test-" + std::to_string(getpid()) + "." + suffix;
}

TEST(DistributedNotifications, ObserversSeeOnlyTheirOwnName) {
  std::vector<std::string> seen;
  DistributedNotificationObserver config(uniqueName("config-changed"), [&] { seen.push_back("config"); });
  DistributedNotificationObserver request(uniqueName("request-posted"), [&] { seen.push_back("request"); });

  postDistributedNotification(uniqueName("request-posted"));
  postDistributedNotification(uniqueName("config-changed"));
  // This name begins with an observed one, so a match by prefix would add a third entry to seen.
  postDistributedNotification(uniqueName("config-changed.other"));
  ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 2; }, std::chrono::seconds(5)));
  pumpFor(std::chrono::milliseconds(100));

  // The entries follow the order of the posts, request first, and not the order in which the
  // observers were made.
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
  // The connection is opened from the address because g_bus_get_sync would return the one this
  // process already shares. The flags make it authenticate as a client and register with the bus,
  // which has to happen before other messages are sent.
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
  // The matching signal goes last. The bus keeps the order of one connection, so once this one is
  // seen the two foreign ones have been passed over and not merely delayed.
  g_dbus_connection_emit_signal(peer, nullptr, "/com/tomsel/palvex", "com.tomsel.palvex.Notify", "Posted",
                                g_variant_new("(s)", name.c_str()), nullptr);
  // Emitting only queues a signal; the flush waits until the queue has been written out.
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
    // The observer is destroyed before the main context has run at all, so a signal already on its
    // way must be dropped too.
    DistributedNotificationObserver observer(name, [&] { ++calls; });
    postDistributedNotification(name);
  }
  int later = 0;
  // The witness shows that posts do arrive and that the loop has run. Without it, calls would also
  // be 0 if nothing were delivered.
  DistributedNotificationObserver witness(name, [&] { ++later; });
  postDistributedNotification(name);
  ASSERT_TRUE(pumpUntil([&] { return later >= 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(calls, 0);
}

TEST(DistributedNotifications, AThrowingObserverDoesNotStopTheLoop) {
  int calls = 0;
  const std::string name = uniqueName("config-changed");
  // The count goes up before the throw, so a value of 2 means the callback ran again after its
  // first exception. The exception has to be caught before it reaches GLib, whose C code cannot
  // handle it.
  DistributedNotificationObserver thrower(name, [&] {
    ++calls;
    throw std::runtime_error("observer failed");
  });
  postDistributedNotification(name);
  postDistributedNotification(name);
  EXPECT_TRUE(pumpUntil([&] { return calls >= 2; }, std::chrono::seconds(5)));
}

// Runs the poster program, which posts `name` `count` times and exits at once; true when it exited with 0.
bool postFromAnotherProcess(const std::string& name, int count) {
  const std::string countText = std::to_string(count);
  // The list must end in a null pointer, and it only borrows the text of name and countText, so
  // both have to outlive the spawn.
  const char* argv[] = {PALVEX_NOTIFICATION_POSTER, name.c_str(), countText.c_str(), nullptr};
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                    &status, &error)) {
    ADD_FAILURE() << error->message;
    g_clear_error(&error);
    return false;
  }
  // The status is in the form wait() gives, not a plain exit code; this call decodes it and
  // returns true only for a normal exit with 0.
  return g_spawn_check_wait_status(status, nullptr);
}

TEST(DistributedNotifications, EveryPostOfAProcessThatExitsAtOnceArrives) {
  const std::string name = uniqueName("from-another-process");
  int calls = 0;
  DistributedNotificationObserver observer(name, [&] { ++calls; });
  // The bus handles one connection's messages in order: once it has answered
  // a call made after the subscription, the observer's match is in place.
  GError* error = nullptr;
  // This is the process's shared connection, so the reference is given back below without closing
  // it for the observer.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  g_object_unref(bus);
  ASSERT_NE(reply, nullptr) << error->message;
  g_variant_unref(reply);

  constexpr int posts = 20;
  // The program has already exited when this returns, and the main context has not run since, so
  // the 20 posts must survive both the sender's end and the wait here.
  ASSERT_TRUE(postFromAnotherProcess(name, posts));
  EXPECT_TRUE(pumpUntil([&] { return calls >= posts; }, std::chrono::seconds(10))) << calls << " of " << posts;
  // Leaves time for a post delivered twice, which would push the count past 20.
  pumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(calls, posts);
}

TEST(DistributedNotifications, NamesMustBeUTF8) {
  // The byte 0xFF occurs nowhere in valid UTF-8, and D-Bus strings must be UTF-8. The bad name is
  // reported to the caller as an exception.
  EXPECT_THROW(postDistributedNotification("bad\xff"), std::invalid_argument);
  EXPECT_THROW(DistributedNotificationObserver("bad\xff", [] {}), std::invalid_argument);
}

}  // namespace
}  // namespace palvex
