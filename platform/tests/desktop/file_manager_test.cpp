// Showing items in the file manager: the call that reaches a fake
// "org.freedesktop.FileManager1" owned on a private bus of this program.

#include "palvex/platform/FileManager.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "palvex/testing/PrivateSessionBus.hpp"

namespace palvex {
namespace {

constexpr const char* kInterfaceXML =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "</interface></node>";

struct Call {
  std::vector<std::string> uris;
  std::string startupID;
  bool operator==(const Call&) const = default;
};

bool iterateUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// A private bus for this program, so that tests running side by side never
// reach each other's fake, and a file manager that only records its calls.
class FakeFileManager {
 public:
  FakeFileManager() {
    testing::usePrivateSessionBus();
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) throw std::runtime_error("no session bus");
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (connection_ == nullptr) throw std::runtime_error("no connection");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXML, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::method, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, FileManager::objectPath, node->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    ownership_ = g_bus_own_name_on_connection(
        connection_, FileManager::busName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const char*, gpointer data) { static_cast<FakeFileManager*>(data)->named_ = 1; },
        [](GDBusConnection*, const char*, gpointer data) { static_cast<FakeFileManager*>(data)->named_ = -1; },
        this, nullptr);
    if (!iterateUntil([this] { return named_ != 0; }) || named_ != 1)
      throw std::runtime_error("the fake file manager did not get its name");
  }
  ~FakeFileManager() {
    g_bus_unown_name(ownership_);
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  std::vector<Call> calls;

 private:
  static void method(GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* fake = static_cast<FakeFileManager*>(data);
    if (std::string(name) == "ShowItems") {
      GVariantIter* items = nullptr;
      const char* startup = nullptr;
      g_variant_get(parameters, "(as&s)", &items, &startup);
      Call call;
      const char* item = nullptr;
      while (g_variant_iter_next(items, "&s", &item)) call.uris.emplace_back(item);
      g_variant_iter_free(items);
      call.startupID = startup;
      fake->calls.push_back(std::move(call));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  guint ownership_ = 0;
  int named_ = 0;
};

TEST(FileManager, ShowsTheItemsWithAnEmptyStartupID) {
  FakeFileManager fake;
  const std::vector<std::string> uris{"file:///home/a/My%20File.txt", "file:///home/a/Folder/"};
  ASSERT_TRUE(FileManager::showItems(uris));
  ASSERT_TRUE(iterateUntil([&] { return !fake.calls.empty(); }));
  EXPECT_EQ(fake.calls, (std::vector<Call>{{uris, ""}}));

  // Nothing to show, or a URI no bus message can carry: no call.
  EXPECT_FALSE(FileManager::showItems({}));
  EXPECT_FALSE(FileManager::showItems({"file:///caf\xE9"}));
  ASSERT_TRUE(FileManager::showItems({"file:///last"}));
  ASSERT_TRUE(iterateUntil([&] { return fake.calls.size() == 2; }));
  EXPECT_EQ(fake.calls.back(), (Call{{"file:///last"}, ""}));
}

}  // namespace
}  // namespace palvex
