// palvex-tool-guard: stands between the program and one tool it starts, so
// that nothing the tool starts outlives the program, or the run it was
// started for.
//
//   palvex-tool-guard PARENT REPORT TOOL [ARGUMENT]...
//
// ToolLaunch starts it in place of the tool, as the leader of a new session
// and process group, with the kernel's parent-death signal set to SIGKILL;
// PARENT is the process id of the program and REPORT the number of a pipe
// descriptor it reads. The guard makes itself a child subreaper (orphans of
// the tool's tree come back to it, however far they ran from their group),
// turns its parent-death signal into one it can catch, and starts TOOL (argv
// [0] is TOOL itself) in its group, with the same environment, folder and
// standard streams and an empty signal mask. When the tool cannot be started
// the errno value goes to REPORT and the guard exits with 127; when it has
// started REPORT is closed without a word.
//
// Then it waits:
// - the tool ends: the guard exits with the tool's status (dying of the same
//   signal when a signal ended the tool), so its caller sees no difference.
//   What the tool left running in the background is left alone;
// - the program ends a run (cancel, time-out): its SIGTERM to the group
//   reaches the tool and the guard, and the guard passes it on to every
//   process below it outside the group (what the tool started with setsid
//   or setpgid). From then on the guard waits for the whole tree, not only
//   the tool: when the last of it has ended, it exits as the tool ended.
//   The program's ToolGuardSignals::endEverything() after the grace makes
//   it kill everything still there and then end as the tool ended (by
//   SIGKILL when the tool was among what it killed);
// - the program (or the thread of it that started the guard) ends: every
//   process of the guard's session and every descendant of the guard gets
//   SIGKILL, and the guard ends by SIGKILL too;
// - a catchable signal from anyone but the program or the guard itself (the
//   program signals the whole group, which reaches the tool directly) is
//   passed on to the group.
//
// Single-threaded; every signal it acts on stays blocked and is taken with
// sigwaitinfo(), so no handler runs at all. Links nothing of ours.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>

#include "palvex/support/ToolGuardSignals.hpp"

extern char** environ;

namespace {

// Signals that would end the guard by default and are passed on instead.
constexpr int kPassedOn[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};
// Rounds of the final sweep; each sends SIGKILL to everything still found.
constexpr int kSweepRounds = 2000;

int deathSignal() { return palvex::ToolGuardSignals::programGone(); }
int endSignal() { return palvex::ToolGuardSignals::endEverything(); }

bool parseNumber(const char* text, long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && *end == '\0';
}

void report(int fd, int error) {
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, &error, sizeof error);
}

struct ProcessFacts {
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  bool alive = false;  // neither a zombie nor on its way out
};

// What /proc/<pid>/stat says; false when the process has gone.
bool factsOf(pid_t pid, ProcessFacts& facts) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const ssize_t count = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (count <= 0) return false;
  text[count] = '\0';
  // The command name may hold anything, ")" included: the fields start after
  // the last one.
  const char* close = std::strrchr(text, ')');
  if (close == nullptr) return false;
  char state = 0;
  int parent = 0, group = 0, session = 0;
  if (std::sscanf(close + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4) return false;
  facts.parent = parent;
  facts.group = group;
  facts.session = session;
  facts.alive = state != 'Z' && state != 'X' && state != 'x';
  return true;
}

// Every living process of this session or below this process: their
// parents are read anew each round, as orphans move to us.
std::set<pid_t> processesToEnd(pid_t self) {
  std::map<pid_t, ProcessFacts> all;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      long pid = 0;
      if (!parseNumber(entry->d_name, pid) || pid <= 1) continue;
      ProcessFacts facts;
      if (factsOf(static_cast<pid_t>(pid), facts)) all[static_cast<pid_t>(pid)] = facts;
    }
    ::closedir(proc);
  }
  std::set<pid_t> found;
  for (const auto& [pid, facts] : all) {
    if (pid == self) continue;
    bool below = facts.session == self;
    // Up the parents; a chain that loops (pids reused mid-read) ends at the step limit.
    pid_t at = facts.parent;
    for (int step = 0; !below && at > 1 && step < 4096; ++step) {
      if (at == self) below = true;
      const auto up = all.find(at);
      if (up == all.end()) break;
      at = up->second.parent;
    }
    if (below && facts.alive) found.insert(pid);
  }
  return found;
}

// Sends `signal` to `pid` if it is still a process of ours: the pidfd pins
// the process, and the facts read after opening it say that the pid was not
// given to a newcomer meanwhile (whose parent would be none of `ours`).
// With `outsideGroupOnly`, members of the guard's own group are spared (the
// program's signal to the group has reached them).
void signalIfOurs(pid_t pid, pid_t self, const std::set<pid_t>& ours, int signal, bool outsideGroupOnly = false) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
  if (pidfd < 0) {
    if (errno == ENOSYS && !outsideGroupOnly) ::kill(pid, signal);
    return;
  }
  ProcessFacts facts;
  if (factsOf(pid, facts) && (facts.session == self || facts.parent == self || ours.contains(facts.parent)) &&
      !(outsideGroupOnly && facts.group == self)) {
    ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u);
  }
  ::close(pidfd);
}

// The tool's end, once the guard has reaped it.
struct ToolEnd {
  bool ended = false;
  int status = 0;
};

// Reaps every child that has ended, noting the tool's status. False once no
// child is left at all: then nothing below the guard runs any more, as every
// orphan of the tree comes back to it.
bool reapEnded(pid_t tool, ToolEnd& end) {
  int status = 0;
  pid_t ended;
  while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
    if (ended == tool) end = {true, status};
  }
  return !(ended < 0 && errno == ECHILD);
}

// Kills everything of the session and below the guard, rounds on end until
// nothing is left (what a dying process starts meanwhile included).
void killEverything(pid_t tool, ToolEnd& end) {
  const pid_t self = ::getpid();
  for (int round = 0; round < kSweepRounds; ++round) {
    const std::set<pid_t> left = processesToEnd(self);
    if (left.empty()) break;
    for (const pid_t pid : left) signalIfOurs(pid, self, left, SIGKILL);
    reapEnded(tool, end);
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  reapEnded(tool, end);
}

// The program is gone: nothing started for it may go on.
[[noreturn]] void endEverything(pid_t tool) {
  ToolEnd end;
  killEverything(tool, end);
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

// Ends the guard as the tool ended.
[[noreturn]] void endLike(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  // The tool's core, if any, is the tool's business; the guard leaves none.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
  long parentNumber = 0;
  long reportNumber = -1;
  if (argc < 4 || !parseNumber(argv[1], parentNumber) || !parseNumber(argv[2], reportNumber)) {
    static const char usage[] = "usage: palvex-tool-guard PARENT REPORT TOOL [ARGUMENT]...\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, usage, sizeof usage - 1);
    return 2;
  }
  const pid_t parent = static_cast<pid_t>(parentNumber);
  const int reportFd = static_cast<int>(reportNumber);
  // The tool's copy closes when it execs; ours below.
  if (::fcntl(reportFd, F_SETFD, FD_CLOEXEC) != 0) return 127;

  sigset_t taken;
  sigemptyset(&taken);
  sigaddset(&taken, SIGCHLD);
  sigaddset(&taken, deathSignal());
  sigaddset(&taken, endSignal());
  for (const int signal : kPassedOn) sigaddset(&taken, signal);
  sigset_t original;
  ::sigprocmask(SIG_BLOCK, &taken, &original);

  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, deathSignal(), 0, 0, 0) != 0) {
    report(reportFd, errno);
    return 127;
  }
  // Until the line above the kernel would have sent SIGKILL; a parent that
  // ended before it sent nothing, and is looked for now.
  if (::getppid() != parent) return 127;

  const pid_t self = ::getpid();
  const pid_t tool = ::fork();
  if (tool < 0) {
    report(reportFd, errno);
    return 127;
  }
  if (tool == 0) {
    // Killed with the guard whatever ends it (SIGKILL from the program
    // included), so the tool never runs on unwatched.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != self) ::_exit(127);
    ::sigprocmask(SIG_SETMASK, &original, nullptr);
    ::execve(argv[3], argv + 3, environ);
    report(reportFd, errno);
    ::_exit(127);
  }
  ::close(reportFd);
  // The guard keeps no end of the tool's streams: a reader sees their end
  // when the tool and what it started close them.
  if (const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) ::close(null);
  }

  // Set once the program ends the run: the guard then waits for the whole
  // tree, and sees to it that it ends.
  bool ending = false;
  ToolEnd toolEnd;
  for (;;) {
    siginfo_t info{};
    const int signal = ::sigwaitinfo(&taken, &info);
    if (signal < 0) continue;  // EINTR
    if (signal == SIGCHLD) {
      const bool childrenLeft = reapEnded(tool, toolEnd);
      if (toolEnd.ended && (!ending || !childrenLeft)) endLike(toolEnd.status);
      continue;
    }
    if (signal == deathSignal()) {
      // Sent by the kernel on the death of the thread that started us (the
      // sender is that thread's process), or the program is gone; anyone
      // else's is passed on like the rest.
      if (info.si_pid == 0 || info.si_pid == parent || ::getppid() != parent) endEverything(tool);
      continue;
    }
    if (signal == endSignal()) {
      // Only the program ends the run; from anyone else it means nothing.
      if (info.si_pid != parent) continue;
      killEverything(tool, toolEnd);
      if (toolEnd.ended) endLike(toolEnd.status);
      ::kill(self, SIGKILL);
      ::_exit(137);
    }
    if (info.si_pid == parent) {
      // The program's SIGTERM to the group ends the run: it reaches what the
      // tool started outside the group only through us.
      if (signal == SIGTERM && !ending) {
        ending = true;
        const std::set<pid_t> below = processesToEnd(self);
        for (const pid_t pid : below) signalIfOurs(pid, self, below, SIGTERM, true);
      }
      continue;
    }
    if (info.si_pid != self) ::kill(-self, signal);
  }
}
