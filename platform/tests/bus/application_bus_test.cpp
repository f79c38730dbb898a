#include "palvex/platform/ApplicationBus.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace palvex {
namespace {

using namespace std::chrono_literals;

// Runs the default main context until `done` holds or `limit` has passed.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Test programs share one session bus and run side by side: each uses names of its own.
std::string uniqueName(const std::string& suffix) {
  return "com.tomsel.palvex.test" + std::to_string(getpid()) + "." + suffix;
}

constexpr std::string_view kPath = "/com/tomsel/palvex";

// Runs `call` on a thread of its own, as another process would, while the
// main thread keeps the main loop turning; returns the error text, if any.
std::optional<std::string> callFromAnotherThread(const std::function<void()>& call) {
  std::promise<std::optional<std::string>> outcome;
  auto answered = outcome.get_future();
  std::thread caller([&] {
    try {
      call();
      outcome.set_value(std::nullopt);
    } catch (const ApplicationBusError& error) {
      outcome.set_value(std::string(error.what()));
    }
  });
  const bool done = pumpUntil([&] { return answered.wait_for(0s) == std::future_status::ready; }, 30s);
  caller.join();
  EXPECT_TRUE(done);
  return answered.get();
}

// A connection of its own, standing in for another process.
class OtherProcess {
 public:
  OtherProcess() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    EXPECT_NE(address, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    EXPECT_NE(connection_, nullptr);
  }
  ~OtherProcess() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // RequestName's answer (1: owner, 3: owned by another).
  guint32 requestName(const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer;
  }

  // Calls a method of the interface the way the file-manager extension does;
  // the error text, if any.
  std::optional<std::string> call(const std::string& name, const char* method, GVariant* parameters) {
    GError* error = nullptr;
    std::optional<std::string> failure;
    GVariant* reply = g_dbus_connection_call_sync(connection_, name.c_str(), std::string(kPath).c_str(),
                                                  "org.freedesktop.Application", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) failure = error->message;
    g_clear_error(&error);
    return failure;
  }

 private:
  GDBusConnection* connection_ = nullptr;
};

struct Recorded {
  std::vector<std::string> calls;
};

ApplicationService::Handlers recordingHandlers(Recorded& recorded) {
  return {
      [&recorded] { recorded.calls.push_back("activate"); },
      [&recorded](const std::vector<std::string>& uris) {
        std::string line = "open";
        for (const auto& uri : uris) line += " " + uri;
        recorded.calls.push_back(line);
      },
      [&recorded](const std::string& action) {
        if (action != "show" && action != "quit") return false;
        recorded.calls.push_back("action " + action);
        return true;
      },
  };
}

TEST(ApplicationBus, TheOwnerAnswersEachMethodThroughItsHandlers) {
  const std::string name = uniqueName("owner");
  auto service = ApplicationService::tryOwn(name, kPath);
  ASSERT_NE(service, nullptr);
  Recorded recorded;
  service->setHandlers(recordingHandlers(recorded));
  RemoteApplication remote(name, kPath);

  EXPECT_EQ(callFromAnotherThread([&] { remote.open({"palvex://request?id=A", "file:///x"}, 10s); }), std::nullopt);
  EXPECT_EQ(callFromAnotherThread([&] { remote.activate(10s); }), std::nullopt);
  EXPECT_EQ(callFromAnotherThread([&] { remote.activateAction("show", 10s); }), std::nullopt);
  const auto unknown = callFromAnotherThread([&] { remote.activateAction("format-disk", 10s); });
  ASSERT_TRUE(unknown.has_value());
  EXPECT_NE(unknown->find("format-disk"), std::string::npos) << *unknown;

  EXPECT_EQ(recorded.calls,
            (std::vector<std::string>{"open palvex://request?id=A file:///x", "activate", "action show"}));
}

TEST(ApplicationBus, CallsBeforeTheHandlersAreHeldAndHandedOverInOrder) {
  const std::string name = uniqueName("held");
  auto service = ApplicationService::tryOwn(name, kPath);
  ASSERT_NE(service, nullptr);
  OtherProcess other;

  // Each call waits for its reply, which comes only once the handlers run.
  std::vector<std::optional<std::string>> replies(3);
  std::thread caller([&] {
    GVariant* uris[] = {g_variant_new_string("palvex://request?id=1")};
    GVariant* open[] = {g_variant_new_array(G_VARIANT_TYPE_STRING, uris, 1),
                        g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)};
    replies[0] = other.call(name, "Open", g_variant_new_tuple(open, 2));
    GVariant* activate[] = {g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)};
    replies[1] = other.call(name, "Activate", g_variant_new_tuple(activate, 1));
    replies[2] = other.call(name, "Activate", g_variant_new("(i)", 7));
  });
  Recorded recorded;
  // Turns of the main loop without handlers hand nothing over.
  pumpUntil([] { return false; }, 200ms);
  EXPECT_TRUE(recorded.calls.empty());

  service->setHandlers(recordingHandlers(recorded));
  ASSERT_TRUE(pumpUntil([&] { return recorded.calls.size() >= 2; }));
  caller.join();

  EXPECT_EQ(recorded.calls, (std::vector<std::string>{"open palvex://request?id=1", "activate"}));
  EXPECT_EQ(replies[0], std::nullopt);
  EXPECT_EQ(replies[1], std::nullopt);
  // Arguments of the wrong shape are refused by the bus layer, unhandled.
  ASSERT_TRUE(replies[2].has_value());
}

TEST(ApplicationBus, ANameOwnedElsewhereIsNotTakenAndIsFreeAgainOnceGivenUp) {
  const std::string name = uniqueName("taken");
  {
    OtherProcess other;
    ASSERT_EQ(other.requestName(name), 1u);
    EXPECT_EQ(ApplicationService::tryOwn(name, kPath), nullptr);
  }
  // The other process has gone; once the bus has noticed, its name is free.
  std::unique_ptr<ApplicationService> first;
  ASSERT_TRUE(pumpUntil([&] {
    first = ApplicationService::tryOwn(name, kPath);
    return first != nullptr;
  }));
  OtherProcess later;
  EXPECT_EQ(later.requestName(name), 3u);

  first.reset();
  // The release is on its way; once it has arrived the name can be had.
  ASSERT_TRUE(pumpUntil([&] {
    auto again = ApplicationService::tryOwn(name, kPath);
    return again != nullptr;
  }));
}

TEST(ApplicationBus, CallsToAnOwnerThatNeverAnswersEndWithinTheTimeOut) {
  const std::string name = uniqueName("silent");
  auto service = ApplicationService::tryOwn(name, kPath);
  ASSERT_NE(service, nullptr);
  RemoteApplication remote(name, kPath);
  // No handlers: the call is held and never answered.
  const auto failure = callFromAnotherThread([&] { remote.activate(300ms); });
  EXPECT_TRUE(failure.has_value());
}

TEST(ApplicationBus, CallsWithNoOwnerFail) {
  RemoteApplication remote(uniqueName("nobody"), kPath);
  EXPECT_THROW(remote.open({"palvex://request?id=1"}, 10s), ApplicationBusError);
  EXPECT_THROW(remote.activate(10s), ApplicationBusError);
}

}  // namespace
}  // namespace palvex
