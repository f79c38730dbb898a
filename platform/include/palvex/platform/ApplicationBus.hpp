#pragma once

// The program's place on the session bus. One process per user owns the
// well-known name "com.tomsel.palvex" and answers org.freedesktop.Application
// at "/com/tomsel/palvex": Activate(a{sv}), Open(as, a{sv}) and
// ActivateAction(s, av, a{sv}). The file-manager extension wakes it with
// Open and the request URL; the desktop's launchers and a second start of the
// program hand it what they were started with and end.
//
// ApplicationService is the owner's side, RemoteApplication the side of
// everyone else. Both block on the bus while they connect and ask: they are
// meant for the start of the program, before its main loop runs, when
// nothing else waits on the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace palvex {

namespace detail {
struct ApplicationServiceState;
}  // namespace detail

namespace ApplicationBus {
inline constexpr std::string_view busName = "com.tomsel.palvex";
inline constexpr std::string_view objectPath = "/com/tomsel/palvex";
inline constexpr std::string_view interfaceName = "org.freedesktop.Application";
}  // namespace ApplicationBus

// No session bus, a refused name request, or a call that failed or timed out.
// The message is the bus's own.
class ApplicationBusError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The owner of the name. The object is exported before the name is asked
// for, so a call that arrives the moment the name is ours (a D-Bus activation
// holds the caller's message until then) finds it.
//
// Calls that arrive before handlers are set are held, in order, and handed
// over once setHandlers is called; each caller gets its reply after its
// handler has run. Handlers run on the main thread (the GLib default main
// context the service was made on), each on a turn of the main loop of its
// own. An exception a handler throws is logged (ipc) and answered with an
// error; nothing unwinds into the main loop.
class ApplicationService {
 public:
  struct Handlers {
    std::function<void()> activate;
    // The URIs of one Open call, as the caller sent them (unchecked).
    std::function<void(const std::vector<std::string>& uris)> open;
    // Carries out a named action; false for an action it does not know,
    // which the caller then hears as an error.
    std::function<bool(const std::string& action)> activateAction;
  };

  // Connects to the session bus, exports the interface and asks for the name
  // without queueing behind its owner. Returns null, leaving nothing
  // exported, when another process owns the name. Throws
  // ApplicationBusError when there is no session bus or the bus refuses.
  // Main thread; blocks on the bus.
  static std::unique_ptr<ApplicationService> tryOwn(std::string_view busName = ApplicationBus::busName,
                                                    std::string_view objectPath = ApplicationBus::objectPath);

  // Withdraws the object and gives the name up. Calls still held are
  // answered with an error.
  ~ApplicationService();
  ApplicationService(const ApplicationService&) = delete;
  ApplicationService& operator=(const ApplicationService&) = delete;

  // Installs the handlers (replacing any) and hands over the calls held so
  // far, on later turns of the main loop. Main thread.
  void setHandlers(Handlers handlers);

 private:
  explicit ApplicationService(std::shared_ptr<detail::ApplicationServiceState> state);
  std::shared_ptr<detail::ApplicationServiceState> state_;
};

// The running owner, as another process reaches it. Each call blocks until
// the owner has answered or `timeout` has passed.
class RemoteApplication {
 public:
  // Connects to the session bus; throws ApplicationBusError without one.
  explicit RemoteApplication(std::string_view busName = ApplicationBus::busName,
                             std::string_view objectPath = ApplicationBus::objectPath);
  ~RemoteApplication();
  RemoteApplication(const RemoteApplication&) = delete;
  RemoteApplication& operator=(const RemoteApplication&) = delete;

  // Open(uris, {}). Throws ApplicationBusError when the call fails or times out.
  void open(const std::vector<std::string>& uris, std::chrono::milliseconds timeout) const;
  // Activate({}). Throws as open does.
  void activate(std::chrono::milliseconds timeout) const;
  // ActivateAction(action, [], {}). Throws as open does, also when the owner
  // does not know the action.
  void activateAction(const std::string& action, std::chrono::milliseconds timeout) const;

 private:
  struct Connection;
  std::string busName_;
  std::string objectPath_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace palvex
