/*
 * Tests the dark-mode query and its change watch against a settings portal that the test plays
 * itself on a private session bus. FakePortal takes the portal's bus name; the code under test
 * calls it or hears its signals, with the default main context serving both sides. Replies and
 * signals are handled only while pumpUntil() turns that context, so the expectations come after a
 * pump. Each test calls usePrivateSessionBus() before it opens a connection or asks anything.
 */
#include "palvex/platform/DesktopAppearance.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "palvex/testing/PrivateSessionBus.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;

// Checks `done` before each non-blocking turn of the default main context and sleeps 1 ms when
// nothing was ready. The deadline is looked at only after `done` has failed, so a condition that
// already holds succeeds even with a limit of zero.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// The settings portal on a connection of its own, answering "color-scheme"
// with `value` (already wrapped as the portal wraps it).
class FakePortal {
 public:
  // Sinks the floating reference of `value`, so the portal owns it and can hand it out in more
  // than one reply; the destructor drops it.
  explicit FakePortal(GVariant* value) : value_(g_variant_ref_sink(value)) {
    connection_ = testing::newSessionBusConnection();
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/>"
        "</method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {&read, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The name is requested after the object is registered: whoever finds the name owned also
    // finds the object behind it.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }
  // Emits SettingChanged as the portal does when a setting changes.
  void changed(const char* group, const char* key, GVariant* value) {
    // With no destination the signal is a broadcast, which reaches those who subscribed to it. The
    // flush below writes it out before returning, without a turn of the main loop.
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", group, key, value), nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  // Closing the connection gives up the bus name, which the portal of the next case needs in order
  // to own it.
  ~FakePortal() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_variant_unref(value_);
  }

 private:
  static void read(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer data) {
    const char* group = nullptr;
    const char* key = nullptr;
    // "&s" borrows the strings from `parameters`, so they are not freed here and must not outlive
    // the call.
    g_variant_get(parameters, "(&s&s)", &group, &key);
    if (std::string(group) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such key");
      return;
    }
    auto* self = static_cast<FakePortal*>(data);
    // "(v)" adds one wrapping: a plain uint32 1 goes out wrapped once, a variant holding 1 goes
    // out wrapped twice. As value_ is no longer floating, the tuple takes a reference of its own
    // and value_ stays valid.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", self->value_));
  }

  GVariant* value_;
  GDBusConnection* connection_ = nullptr;
};

// The outer optional tells whether the callback ran, the inner one is what it said. An outer value
// holding nullopt is thus an answer, "not known", while an empty outer one means that the wait
// timed out.
std::optional<std::optional<bool>> ask() {
  std::optional<std::optional<bool>> answer;
  queryDesktopPrefersDark([&](std::optional<bool> prefersDark) { answer = prefersDark; });
  EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
  return answer;
}

TEST(DesktopAppearance, ReadsThePortalsColourScheme) {
  testing::usePrivateSessionBus();
  struct Case {
    const char* name;
    GVariant* value;
    std::optional<bool> prefersDark;
  };
  // The number 1 means dark, while 2 and 0 both come out as false; a string gives no preference at
  // all. The values are still floating here, and each is sunk by the one portal built for its
  // case.
  const Case cases[] = {
      {"dark, wrapped twice", g_variant_new_variant(g_variant_new_uint32(1)), true},
      {"dark", g_variant_new_uint32(1), true},
      {"light", g_variant_new_variant(g_variant_new_uint32(2)), false},
      {"no preference", g_variant_new_variant(g_variant_new_uint32(0)), false},
      {"a value of another type", g_variant_new_variant(g_variant_new_string("dark")), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePortal portal(c.value);
    EXPECT_EQ(ask(), std::optional<std::optional<bool>>(c.prefersDark));
  }
}

// The watch hears every change of the colour scheme, and only of it, while
// it lives.
TEST(DesktopAppearance, TheWatchFollowsTheColourSchemeWhileItLives) {
  testing::usePrivateSessionBus();
  FakePortal portal(g_variant_new_uint32(0));
  std::vector<bool> heard;
  auto watch = std::make_unique<DesktopAppearanceWatch>([&](bool prefersDark) { heard.push_back(prefersDark); });
  // Subscribing takes turns of the main loop; a signal sent before the watch is ready could be
  // missed.
  ASSERT_TRUE(pumpUntil([&] { return watch->isWatching(); }));
  // Of these five signals the second has another key, the third another group and the fourth a
  // string for its value. That leaves 1 and the wrapped 2, heard as true and false.
  portal.changed("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  portal.changed("org.freedesktop.appearance", "accent-color", g_variant_new_uint32(2));
  portal.changed("org.gnome.desktop.interface", "color-scheme", g_variant_new_uint32(2));
  portal.changed("org.freedesktop.appearance", "color-scheme", g_variant_new_string("dark"));
  portal.changed("org.freedesktop.appearance", "color-scheme", g_variant_new_variant(g_variant_new_uint32(2)));
  // Signals arrive in order: once the last one is heard, the ones between
  // (not the colour scheme, or not a number) were dropped.
  ASSERT_TRUE(pumpUntil([&] { return heard.size() >= 2; }));
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  // Gone, it hears nothing: a second watch hears the same signal.
  watch.reset();
  std::vector<bool> second;
  DesktopAppearanceWatch other([&](bool prefersDark) { second.push_back(prefersDark); });
  ASSERT_TRUE(pumpUntil([&] { return other.isWatching(); }));
  portal.changed("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  ASSERT_TRUE(pumpUntil([&] { return !second.empty(); }));
  EXPECT_EQ(heard.size(), 2u);
}

TEST(DesktopAppearance, NoPortalGivesNoAnswer) {
  testing::usePrivateSessionBus();
  // Expects an outer value around an empty inner one: with nobody owning the portal's name the
  // callback must still run, rather than leave the caller waiting.
  EXPECT_EQ(ask(), std::make_optional(std::optional<bool>()));
}

}  // namespace
}  // namespace palvex
