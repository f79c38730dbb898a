/*
 * Plays the org.freedesktop.Notifications service on a thread of its own, so that a caller may
 * block on the bus while it is being answered. The constructor starts run() and waits until that
 * has the name or has failed; run() then dispatches calls from a private main context until the
 * destructor quits its loop. Each Notify is copied into calls_ under mutex_, where calls() and
 * waitForCalls() read it from other threads. Separately, two functions replace GNOME's
 * per-application notification settings with ones held in memory, which has to happen before GLib
 * first loads its schemas.
 */
#include "palvex/testing/FakeNotificationServer.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::testing {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";

constexpr const char* kInterfaceXML =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetServerInformation'>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "</interface></node>";

// GNOME's per-application notification settings, as far as the code under
// test reads them.
constexpr const char* kSchemaID = "org.gnome.desktop.notifications.application";
// The schema itself names no path, so each GSettings object has to be given this one.
constexpr const char* kSchemaPath = "/org/gnome/desktop/notifications/application/com-tomsel-palvex/";
constexpr const char* kSchemaXML =
    "<schemalist><schema id='org.gnome.desktop.notifications.application'>"
    "<key name='enable' type='b'><default>true</default></key>"
    "</schema></schemalist>";

}  // namespace

// Only the first successful call counts: it decides for the whole process whether the schema
// exists, and a later call with another value changes nothing. The environment is changed, so call
// it before other threads run or GSettings is used.
void useTestNotificationSettings(GnomeNotificationSchema schema) {
  // Static, because the environment variables set below go on pointing into this folder.
  static const TempDir folder;
  // If the initialiser throws, the static stays uninitialised and the next call tries again.
  static const bool done = [&] {
    const auto empty = folder / "empty";
    std::filesystem::create_directories(empty);
    // Neither the system's nor the user's schema folders count.
    g_setenv("XDG_DATA_DIRS", empty.c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", empty.c_str(), TRUE);
    // Values live in this process only; the user's stored settings are neither read nor written.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    // An inherited folder could otherwise supply the schema even when it is meant to be absent.
    g_unsetenv("GSETTINGS_SCHEMA_DIR");
    if (schema == GnomeNotificationSchema::installed) {
      const auto schemas = folder / "schemas";
      std::filesystem::create_directories(schemas);
      // The compiler only picks up files that end in .gschema.xml.
      writeFile(schemas / "org.gnome.desktop.notifications.application.gschema.xml", kSchemaXML);
      const char* argv[] = {"glib-compile-schemas", schemas.c_str(), nullptr};
      int status = 0;
      GError* error = nullptr;
      // A true result only says that the program was started and waited for; whether it succeeded
      // is in the wait status, checked separately.
      if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                        nullptr, &status, &error) ||
          !g_spawn_check_wait_status(status, nullptr)) {
        g_clear_error(&error);
        throw std::runtime_error("glib-compile-schemas failed");
      }
      g_setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), TRUE);
    }
    return true;
  }();
  (void)done;
}

// Needs useTestNotificationSettings with the installed schema first. The schema is looked up by
// hand because g_settings_new ends the process when it is missing, while a null lookup can be
// turned into an exception.
void setGnomeNotificationSwitch(bool enabled) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source != nullptr ? g_settings_schema_source_lookup(source, kSchemaID, TRUE) : nullptr;
  if (schema == nullptr) throw std::runtime_error("no notification settings schema");
  GSettings* settings = g_settings_new_full(schema, nullptr, kSchemaPath);
  g_settings_set_boolean(settings, "enable", enabled);
  g_object_unref(settings);
  g_settings_schema_unref(schema);
}

// What the server thread works with. The constructor makes it before that thread starts, and it is
// deleted only after the join. In between, nextID and unanswered are used on the server thread
// alone and so need no lock.
struct FakeNotificationServer::Bus {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* connection = nullptr;
  guint registration = 0;
  guint ownership = 0;
  std::uint32_t nextID = 1;
  std::vector<GDBusMethodInvocation*> unanswered;

  ~Bus() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

// Returns only once the server has its name, so a test can send at once. No destructor runs for an
// object whose constructor throws, so the failing path joins the thread and deletes bus_ itself.
FakeNotificationServer::FakeNotificationServer(Answer answer) : answer_(answer), bus_(new Bus) {
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return state_ != State::starting; });
  if (state_ == State::serving) return;
  // The ending thread takes mutex_ once more to set State::stopped; joining with the lock held
  // would never return.
  lock.unlock();
  thread_.join();
  delete bus_;
  throw std::runtime_error("the fake notification server did not get its name");
}

FakeNotificationServer::~FakeNotificationServer() {
  // Quitting from an idle source of the server's own context: it runs on the
  // server thread, after whatever that thread is doing now.
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      bus_->loop, nullptr);
  g_source_attach(idle, bus_->context);
  // The context holds its own reference from the attach on.
  g_source_unref(idle);
  thread_.join();
  delete bus_;
}

// Returns a copy, so the caller can read it without a lock while further calls come in.
std::vector<FakeNotificationServer::Call> FakeNotificationServer::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Counts all calls since the start, not just new ones: with one already recorded, a count of 2
// waits for one more. False means the limit passed first.
bool FakeNotificationServer::waitForCalls(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
}

// Called on the server thread before the answer is sent, so a sender that has its reply finds its
// call already in calls().
void FakeNotificationServer::record(Call call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  changed_.notify_all();
}

void FakeNotificationServer::run() {
  // Everything of the connection is dispatched on this thread's context.
  g_main_context_push_thread_default(bus_->context);
  const auto settle = [this](State state) {
    std::lock_guard lock(mutex_);
    state_ = state;
    changed_.notify_all();
  };

  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address != nullptr) {
    bus_->connection =
        g_dbus_connection_new_for_address_sync(address,
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    g_free(address);
  }
  g_clear_error(&error);
  // Covers both a missing address and a failed connection. Setting the state wakes the
  // constructor, which then throws.
  if (bus_->connection == nullptr) {
    g_main_context_pop_thread_default(bus_->context);
    settle(State::failed);
    return;
  }

  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
         GDBusMethodInvocation* invocation, gpointer data) {
        auto* server = static_cast<FakeNotificationServer*>(data);
        const std::string name = method;
        if (name == "GetServerInformation") {
          g_dbus_method_invocation_return_value(invocation,
                                                g_variant_new("(ssss)", "Fake", "Palvex tests", "1", "1.2"));
        } else if (name == "GetCapabilities") {
          // The ^as format reads up to the null pointer, so the list must end with one.
          const char* capabilities[] = {"body", "body-markup", nullptr};
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (name == "Notify") {
          Call call;
          const char *appName = nullptr, *appIcon = nullptr, *summary = nullptr, *body = nullptr;
          GVariantIter* actions = nullptr;
          GVariantIter* hints = nullptr;
          // The & strings are lent by parameters and copied into the call below. The two numbers
          // are written straight into it, and the two containers come as iterators that have to be
          // freed.
          g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &appName, &call.replacesID, &appIcon, &summary, &body,
                        &actions, &hints, &call.expireTimeout);
          call.appName = appName;
          call.appIcon = appIcon;
          call.summary = summary;
          call.body = body;
          const char* action = nullptr;
          while (g_variant_iter_next(actions, "&s", &action)) call.actions.emplace_back(action);
          const char* key = nullptr;
          GVariant* value = nullptr;
          // The key is lent, but the value is a new reference in each round, hence the unref at
          // the end of the loop body.
          while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            // Text hints are stored bare, since printing would put quotes around them. Other types
            // are printed with their type where it is needed: a byte of 1 becomes "byte 0x01", a
            // true boolean "true".
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
              call.hints[key] = g_variant_get_string(value, nullptr);
            } else {
              char* printed = g_variant_print(value, TRUE);
              call.hints[key] = printed;
              g_free(printed);
            }
            g_variant_unref(value);
          }
          g_variant_iter_free(actions);
          g_variant_iter_free(hints);
          server->record(std::move(call));
          switch (server->answer_) {
            case Answer::deliver:
              // Identifiers count up from 1. A call that replaces an earlier notification gets a
              // fresh one too, as replacesID is only recorded.
              g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", server->bus_->nextID++));
              break;
            case Answer::fail:
              g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                         "The fake server refuses notifications.");
              break;
            case Answer::never:
              // Kept without a reply, so the sender goes on waiting until its own timeout or until
              // run() ends.
              server->bus_->unanswered.push_back(invocation);
              break;
          }
        } else {
          g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                     name.c_str());
        }
      },
      nullptr,
      nullptr,
      {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXML, nullptr);
  bus_->registration = g_dbus_connection_register_object(bus_->connection, kObjectPath, node->interfaces[0], &vtable,
                                                         this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  bus_->ownership = g_bus_own_name_on_connection(
      bus_->connection, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer data) {
        auto* server = static_cast<FakeNotificationServer*>(data);
        std::lock_guard lock(server->mutex_);
        // Runs inside the main loop, on the server thread. The lock is what makes the new state
        // visible to the waiting constructor.
        if (server->state_ == State::starting) server->state_ = State::serving;
        server->changed_.notify_all();
      },
      [](GDBusConnection*, const char*, gpointer data) {
        auto* server = static_cast<FakeNotificationServer*>(data);
        {
          std::lock_guard lock(server->mutex_);
          // Losing the name matters only during the start; later it is ignored and the loop goes
          // on until the destructor quits it.
          if (server->state_ != State::starting) return;
          server->state_ = State::failed;
          server->changed_.notify_all();
        }
        // Without this the loop would run on, and the constructor, which joins the thread after a
        // failure, would hang.
        g_main_loop_quit(server->bus_->loop);
      },
      this, nullptr);

  g_main_loop_run(bus_->loop);

  // Each return call consumes its invocation, so this also releases the ones that were held back.
  // It has to come before the connection is closed.
  for (GDBusMethodInvocation* invocation : bus_->unanswered) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "The fake server ended.");
  }
  bus_->unanswered.clear();
  g_bus_unown_name(bus_->ownership);
  g_dbus_connection_unregister_object(bus_->connection, bus_->registration);
  g_dbus_connection_close_sync(bus_->connection, nullptr, nullptr);
  g_object_unref(bus_->connection);
  // Let what the connection queued for this context run before it goes.
  while (g_main_context_iteration(bus_->context, FALSE)) {
  }
  g_main_context_pop_thread_default(bus_->context);
  // Last, after all use of bus_; it also replaces State::failed when the name was refused.
  settle(State::stopped);
}

}  // namespace palvex::testing
