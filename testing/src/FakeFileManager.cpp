/*
 * Answers the ShowItems call of org.freedesktop.FileManager1 on a private session bus and keeps
 * what each call carried. The constructor brings up the bus, opens a connection of its own,
 * registers the object and waits for the name; the destructor undoes the last three in reverse.
 * Nothing is received in the background: the handler and the name callbacks run only while the
 * main context is iterated, as iterateUntil does. They write through pointers to calls and named_,
 * so the object must not move while it is registered.
 */
#include "palvex/testing/FakeFileManager.hpp"

#include <gio/gio.h>

#include <chrono>
#include <stdexcept>

#include "palvex/testing/PrivateSessionBus.hpp"

namespace palvex::testing {

namespace {

constexpr const char* kBusName = "org.freedesktop.FileManager1";
constexpr const char* kObjectPath = "/org/freedesktop/FileManager1";
constexpr const char* kInterfaceXML =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "</interface></node>";

void method(GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer data) {
  auto* calls = static_cast<std::vector<FakeFileManager::Call>*>(data);
  if (std::string(name) == "ShowItems") {
    GVariantIter* items = nullptr;
    const char* startup = nullptr;
    // The & lends a string that belongs to parameters, so startup is copied below and not freed;
    // the array comes as a new iterator, which has to be freed.
    g_variant_get(parameters, "(as&s)", &items, &startup);
    FakeFileManager::Call call;
    const char* item = nullptr;
    while (g_variant_iter_next(items, "&s", &item)) call.uris.emplace_back(item);
    g_variant_iter_free(items);
    call.startupID = startup;
    calls->push_back(std::move(call));
  }
  // ShowItems has no out arguments, so a null value makes the empty reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

bool FakeFileManager::iterateUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Tested before the first iteration, so a condition that already holds returns true without
  // dispatching anything.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

FakeFileManager::FakeFileManager() {
  usePrivateSessionBus();
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    g_clear_error(&error);
    throw std::runtime_error("no session bus");
  }
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection_ == nullptr) {
    g_clear_error(&error);
    throw std::runtime_error("no connection");
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXML, nullptr);
  static const GDBusInterfaceVTable vtable = {&method, nullptr, nullptr, {}};
  // Registered before the name is requested, so a client that sees the name owned also finds the
  // object.
  registration_ =
      g_dbus_connection_register_object(connection_, kObjectPath, node->interfaces[0], &vtable, &calls, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  // With DO_NOT_QUEUE a name that is already taken is reported as lost instead of being waited
  // for. named_ goes from 0 (undecided) to 1 or -1.
  ownership_ = g_bus_own_name_on_connection(
      connection_, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer data) { *static_cast<int*>(data) = 1; },
      [](GDBusConnection*, const char*, gpointer data) { *static_cast<int*>(data) = -1; }, &named_, nullptr);
  if (!iterateUntil([this] { return named_ != 0; }) || named_ != 1)
    throw std::runtime_error("the fake file manager did not get its name");
}

FakeFileManager::~FakeFileManager() {
  g_bus_unown_name(ownership_);
  g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

}  // namespace palvex::testing
