#pragma once

// Named notifications between the Palvex programs of one user. Each one is the
// session-bus signal Posted(s name) on the interface "com.tomsel.palvex.Notify"
// at "/com/tomsel/palvex"; the name travels verbatim as the first argument and
// observers subscribe with a match on it. A notification carries nothing else.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace palvex {

inline constexpr std::string_view kNotifyInterface = "com.tomsel.palvex.Notify";
inline constexpr std::string_view kNotifyObjectPath = "/com/tomsel/palvex";
inline constexpr std::string_view kNotifySignal = "Posted";

// No session bus to talk to (thrown when an observer is made).
class DistributedNotificationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Broadcasts the notification `name` to every observer on the session bus
// (this process's own observers included). Callable from any thread; never
// blocks on the bus: the post is queued and returns. Posts leave in order
// through one session-bus connection kept for the whole process, which a
// worker thread makes on the first post. When the process exits it waits up
// to 5 s for what it has posted to be written, so a process may post and end
// at once. A post that cannot be sent (no session bus) is logged in the ipc
// category and dropped. Throws std::invalid_argument for a name that is not
// UTF-8.
void postDistributedNotification(std::string_view name);

// Calls `onPost` for every notification named exactly `name` while the
// observer lives. The calls arrive on the thread-default main context of the
// thread that creates the observer: the main loop when made on the main
// thread. Create and destroy it on that thread. An exception thrown by
// `onPost` is caught and dropped.
class DistributedNotificationObserver {
 public:
  // Throws std::invalid_argument for a name that is not UTF-8 and
  // DistributedNotificationError when the session bus cannot be reached.
  DistributedNotificationObserver(std::string name, std::function<void()> onPost);
  ~DistributedNotificationObserver();
  DistributedNotificationObserver(const DistributedNotificationObserver&) = delete;
  DistributedNotificationObserver& operator=(const DistributedNotificationObserver&) = delete;

  const std::string& name() const { return name_; }

 private:
  struct Subscription;
  std::string name_;
  std::unique_ptr<Subscription> subscription_;
};

}  // namespace palvex
