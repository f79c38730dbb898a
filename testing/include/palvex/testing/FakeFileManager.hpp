#pragma once

// A file manager on a private session bus of this program that owns
// "org.freedesktop.FileManager1" and only records the ShowItems calls it gets.
// Making one switches the program to its own bus (usePrivateSessionBus), so
// tests running side by side never reach each other's fake. Main thread; the
// calls arrive through the GLib default main context.

#include <functional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace palvex::testing {

class FakeFileManager {
 public:
  struct Call {
    std::vector<std::string> uris;
    std::string startupID;
    bool operator==(const Call&) const = default;
  };

  // Throws std::runtime_error when the bus or the name cannot be had.
  FakeFileManager();
  ~FakeFileManager();
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  std::vector<Call> calls;

  // Iterates the default main context until `done` holds; false after 20 s.
  static bool iterateUntil(const std::function<bool()>& done);

 private:
  GDBusConnection* connection_ = nullptr;
  unsigned registration_ = 0;
  unsigned ownership_ = 0;
  int named_ = 0;
};

}  // namespace palvex::testing
