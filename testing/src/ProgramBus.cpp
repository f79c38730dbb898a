/*
 * Gives the process a private session bus that can start programs from service files, asks that
 * bus about names, and builds the environments programs run with. useProgramBus has to come first,
 * because the shared connection is opened on first use and stays with the bus it found then. All
 * requests are synchronous calls over this one connection.
 */
#include "palvex/testing/ProgramBus.hpp"

#include <gio/gio.h>

#include <stdexcept>

#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::testing {

namespace {

// The process's shared connection, held to the end: GLib keeps it only
// weakly, and taking the bus down would wait for it to go. It does not end
// the process when the bus stops at exit.
GDBusConnection* sessionBus() {
  // Opened once; if that throws, the next call tries again.
  static GDBusConnection* const connection = [] {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      const std::string message = std::string("no session bus: ") + error->message;
      g_error_free(error);
      throw std::runtime_error(message);
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
  }();
  return connection;
}

}  // namespace

void useProgramBus(const std::filesystem::path& servicesFolder) {
  struct Bus {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    explicit Bus(const std::filesystem::path& folder) {
      // Must precede the start, as the daemon's configuration is written then.
      g_test_dbus_add_service_dir(bus, folder.c_str());
      g_test_dbus_up(bus);
    }
    // Stopped and left: releasing the object would wait for the shared
    // connection, which lives to the end, to go.
    ~Bus() { g_test_dbus_stop(bus); }
  };
  // Only the first call's folder counts; later calls keep the running bus.
  static Bus bus(servicesFolder);
  // Connects now, so that a missing bus throws here and not in a later query.
  sessionBus();
}

bool nameHasOwner(std::string_view name) {
  GVariant* reply = g_dbus_connection_call_sync(
      sessionBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", std::string(name).c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  // Stays false when the call itself fails, so an error reads as "no owner".
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

// With owned false it waits for the name to be given up instead.
bool waitForNameOwner(std::string_view name, bool owned, std::chrono::milliseconds limit) {
  return waitUntil([&] { return nameHasOwner(name) == owned; }, limit);
}

// Affects programs the bus starts from now on, not those already running. Throws when the bus
// refuses.
void setActivationEnvironment(const std::map<std::string, std::string>& variables) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [name, value] : variables) g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
  GError* error = nullptr;
  // The message takes over the builder's contents, so the builder needs no clearing, even on
  // failure.
  GVariant* reply = g_dbus_connection_call_sync(
      sessionBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "UpdateActivationEnvironment", g_variant_new("(a{ss})", &builder), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  if (reply == nullptr) {
    const std::string message = std::string("the bus refused the activation environment: ") + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }
  g_variant_unref(reply);
}

// Points the home, data, configuration, cache and temporary folders at the test's own, so a
// program that follows these variables keeps its files there.
std::map<std::string, std::string> privateHomeEnvironment(const ScopedHome& home,
                                                          const std::filesystem::path& scratch) {
  return {
      {"HOME", home.home().string()},
      {"XDG_DATA_HOME", home.dataHome().string()},
      {"XDG_CONFIG_HOME", home.configHome().string()},
      {"XDG_CACHE_HOME", home.cacheHome().string()},
      {"TMPDIR", scratch.string()},
      {"QT_QPA_PLATFORM", "offscreen"},
  };
}

std::map<std::string, std::string> programEnvironment(const ScopedHome& home, const std::filesystem::path& scratch) {
  auto environment = privateHomeEnvironment(home, scratch);
  environment["PALVEX_LOG_STDERR"] = "1";
  // Empty values unset them for a ChildProcess.
  environment["DISPLAY"] = "";
  // With both display variables gone, a program cannot reach the desktop the tests run on through
  // them.
  environment["WAYLAND_DISPLAY"] = "";
  return environment;
}

}  // namespace palvex::testing
