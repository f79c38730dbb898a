#pragma once

// What tests of desktop notifications share: a session bus and GNOME
// notification settings private to the test program, and a notification
// server that records what it is asked.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "palvex/testing/PrivateSessionBus.hpp"

namespace palvex::testing {

// Points GSettings of this program at memory (nothing reaches the user's
// settings) and at schema folders of its own, which hold GNOME's
// per-application notification settings (`installed`) or no schema at all
// (`missing`). GSettings reads its schemas once per program, so only the
// first call counts and it must come before anything uses GSettings.
enum class GnomeNotificationSchema { installed, missing };
void useTestNotificationSettings(GnomeNotificationSchema schema);

// Sets GNOME's switch for the application (the "enable" key of its
// per-application settings). Needs the installed schema.
void setGnomeNotificationSwitch(bool enabled);

// A server that owns "org.freedesktop.Notifications" on the session bus for
// its lifetime, on a connection and thread of its own, so a test may call it
// synchronously from the main thread. It answers GetServerInformation, and
// Notify as `answer` says, recording every Notify call it receives. Throws
// std::runtime_error when it cannot take the name.
class FakeNotificationServer {
 public:
  enum class Answer {
    deliver,  // returns the next id, counting from 1
    fail,     // returns the D-Bus error org.freedesktop.DBus.Error.Failed
    never,    // keeps the call unanswered until the server ends
  };

  struct Call {
    std::string appName;
    std::uint32_t replacesID = 0;
    std::string appIcon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // each value as GVariant prints it
    std::int32_t expireTimeout = 0;
  };

  explicit FakeNotificationServer(Answer answer = Answer::deliver);
  ~FakeNotificationServer();
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  std::vector<Call> calls() const;
  // Waits until `count` Notify calls have arrived; false when they have not
  // after `limit`, which only bounds a broken test.
  bool waitForCalls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  struct Bus;
  void run();
  void record(Call call);

  Answer answer_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
  enum class State { starting, serving, failed, stopped } state_ = State::starting;
  Bus* bus_ = nullptr;  // the server thread's alone, once started
  std::thread thread_;
};

}  // namespace palvex::testing
