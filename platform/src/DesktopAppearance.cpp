/*
 * Asks the desktop portal over the session bus whether dark colours are preferred, once through
 * queryDesktopPrefersDark or continuously through DesktopAppearanceWatch. Both fetch the bus
 * asynchronously, so answers arrive as callbacks and need a running main loop. A query hands its
 * heap-held callback from busReady to readFinished and reports none at the first step that fails.
 * A watch shares its State between the object, the pending bus request and the signal
 * subscription, so a late callback still finds valid memory and can see that the watch has
 * stopped.
 */
#include "palvex/platform/DesktopAppearance.hpp"

#include <gio/gio.h>

#include <memory>

namespace palvex {

namespace {

using Done = std::function<void(std::optional<bool>)>;

// Bounds the portal call alone; the wait for the bus before it has no limit here.
constexpr int kTimeoutMilliseconds = 1000;
// Other numbers, such as 0 or 2, give false rather than none.
constexpr guint32 kPrefersDark = 1;

// Owns the callback, so it is freed after its one call even when it throws.
void finish(std::unique_ptr<Done> done, std::optional<bool> answer) {
  try {
    (*done)(answer);
  } catch (...) {
    // nothing may unwind through the main loop
  }
}

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The colour scheme in a portal value: a uint32, possibly wrapped in
// variants; none for anything else. Takes `value`.
std::optional<bool> prefersDark(GVariant* value) {
  // Each round trades the outer variant for a new reference to its content: a uint32 1 inside two
  // variants takes two rounds and gives true.
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<bool> answer;
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    answer = g_variant_get_uint32(value) == kPrefersDark;
  }
  if (value != nullptr) g_variant_unref(value);
  return answer;
}

void readFinished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) {
    finish(std::move(done), std::nullopt);
    return;
  }
  // Read answers (v); older portals wrap the value in one more variant.
  GVariant* value = nullptr;
  // The value comes out with its own reference, so the reply can be released first; prefersDark
  // releases the value.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  finish(std::move(done), prefersDark(value));
}

void busReady(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  GDBusConnection* connection = g_bus_get_finish(result, nullptr);
  if (connection == nullptr) {
    finish(std::move(done), std::nullopt);
    return;
  }
  // Without auto-start, a portal that is not running makes the call fail, which ends as none. The
  // callback is released to readFinished, which takes ownership again.
  g_dbus_connection_call(connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", "Read",
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMilliseconds, nullptr, &readFinished,
                         done.release());
  g_object_unref(connection);
}

}  // namespace

struct DesktopAppearanceWatch::State {
  std::function<void(bool)> changed;
  // Set together with the subscription, so a non-null connection means there is one to cancel.
  GDBusConnection* connection = nullptr;
  guint subscription = 0;
  bool stopped = false;
};

namespace {

using WatchState = std::shared_ptr<DesktopAppearanceWatch::State>;

void settingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer data) {
  const WatchState& state = *static_cast<WatchState*>(data);
  if (state->stopped || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The strings are borrowed from the parameters, but the value is a new reference: the early
  // return must release it, the other path leaves that to prefersDark.
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (g_strcmp0(space, kNamespace) != 0 || g_strcmp0(key, kKey) != 0) {
    g_variant_unref(value);
    return;
  }
  const std::optional<bool> dark = prefersDark(value);
  if (!dark) return;
  try {
    state->changed(*dark);
  } catch (...) {
    // nothing may unwind through the main loop
  }
}

void watchBusReady(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WatchState> state(static_cast<WatchState*>(data));
  GDBusConnection* connection = g_bus_get_finish(result, nullptr);
  if (connection == nullptr) return;
  // The watch was destroyed while the bus request was pending, so nobody is left to unsubscribe
  // later.
  if ((*state)->stopped) {
    g_object_unref(connection);
    return;
  }
  // Any sender: the portal's signal comes from its unique name.
  (*state)->subscription = g_dbus_connection_signal_subscribe(
      connection, nullptr, "org.freedesktop.portal.Settings", "SettingChanged", "/org/freedesktop/portal/desktop",
      kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, &settingChanged, new WatchState(*state),
      [](gpointer held) { delete static_cast<WatchState*>(held); });
  (*state)->connection = connection;
}

}  // namespace

DesktopAppearanceWatch::DesktopAppearanceWatch(std::function<void(bool)> changed)
    : state_(std::make_shared<State>()) {
  state_->changed = std::move(changed);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &watchBusReady, new WatchState(state_));
}

// The flag covers a bus request still under way, which cannot be unsubscribed yet; the rest undoes
// a subscription already made.
DesktopAppearanceWatch::~DesktopAppearanceWatch() {
  state_->stopped = true;
  if (state_->connection != nullptr) {
    g_dbus_connection_signal_unsubscribe(state_->connection, state_->subscription);
    g_object_unref(state_->connection);
    state_->connection = nullptr;
  }
}

// False until the bus has answered, and for good if that failed; true does not show that a portal
// is running.
bool DesktopAppearanceWatch::isWatching() const { return state_->connection != nullptr; }

void queryDesktopPrefersDark(std::function<void(std::optional<bool>)> done) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &busReady, new Done(std::move(done)));
}

}  // namespace palvex
