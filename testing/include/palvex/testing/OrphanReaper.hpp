#pragma once

// Lets a test see how the children of a process it killed have ended. While
// it lives, this process is the reaper of orphans below it (a descendant whose
// parent ends is handed to this process, not to the system's first process),
// so an orphan's end can be waited for and its cause read. The destructor
// kills and reaps what it started or was handed and that still runs, and
// gives the role up.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace palvex::testing {

class OrphanReaper {
 public:
  OrphanReaper();
  ~OrphanReaper();
  OrphanReaper(const OrphanReaper&) = delete;
  OrphanReaper& operator=(const OrphanReaper&) = delete;

  // Runs `body` in a child made by fork(), which ends with _exit() and the
  // value `body` returns (1 when it throws). Throws std::system_error when
  // fork() fails.
  pid_t start(const std::function<int()>& body);
  // Sends SIGKILL to a child of start() and reaps it. A pid of 1 or less
  // (the first process, a group, every process) throws std::invalid_argument,
  // as it does for waitForEnd().
  void kill(pid_t child);
  // The wait status of `pid`, a child or an orphan handed to us, once it has
  // ended; none when it still runs after `limit` (it is then killed).
  std::optional<int> waitForEnd(pid_t pid, std::chrono::milliseconds limit);

 private:
  std::vector<pid_t> watched_;
};

}  // namespace palvex::testing
