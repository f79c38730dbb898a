/*
 * Makes this process the reaper of its descendants, so that orphans of a killed child become its
 * own children and can be waited for. watched_ holds the processes the destructor still has to
 * kill; a pid leaves it once reaped, because the system may then give the number to another
 * process.
 */
#include "palvex/testing/OrphanReaper.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace palvex::testing {

OrphanReaper::OrphanReaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    throw std::system_error(errno, std::generic_category(), "PR_SET_CHILD_SUBREAPER");
  }
}

OrphanReaper::~OrphanReaper() {
  for (const pid_t pid : watched_) {
    if (pid <= 1) continue;  // never a group, everyone, or the first process
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

pid_t OrphanReaper::start(const std::function<int()>& body) {
  // Output still buffered at the fork would be copied into the child and could appear twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    // Stays 1 when body throws. _exit then ends the child without running the exit handlers it
    // inherited.
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  watched_.push_back(pid);
  return pid;
}

void OrphanReaper::kill(pid_t child) {
  if (child <= 1) throw std::invalid_argument("not a process of this reaper: " + std::to_string(child));
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  std::erase(watched_, child);
}

std::optional<int> OrphanReaper::waitForEnd(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 1) throw std::invalid_argument("not a process of this reaper: " + std::to_string(pid));
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      std::erase(watched_, pid);
      // This is the raw wait status, not the exit code: an exit with 3 gives 768, to be read with
      // WIFEXITED and WEXITSTATUS.
      return status;
    }
    if (ended < 0 && errno != EINTR) return std::nullopt;  // neither a child nor an orphan of ours
    if (std::chrono::steady_clock::now() >= end) {
      // An orphan that outlives the limit was never in the list; adding it lets the destructor
      // kill it.
      if (std::find(watched_.begin(), watched_.end(), pid) == watched_.end()) watched_.push_back(pid);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace palvex::testing
