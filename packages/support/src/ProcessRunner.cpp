#include "palvex/support/ProcessRunner.hpp"

#include "palvex/support/Log.hpp"
#include "palvex/support/PollDeadline.hpp"
#include "palvex/support/ScratchFolder.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/support/ToolGuardSignals.hpp"
#include "palvex/support/ToolLaunch.hpp"
#include "palvex/support/UniqueFd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

extern char** environ;

namespace palvex::ProcessRunner {

namespace {

using Clock = std::chrono::steady_clock;

// Time between SIGTERM and SIGKILL.
constexpr auto killGrace = std::chrono::seconds(2);
// How long the guard may take to kill what the tool started, wherever it
// went, before its own group gets SIGKILL.
constexpr auto guardSweepWait = std::chrono::seconds(5);
// How long output is still read after the program has ended (or after the
// SIGKILL), for pipes that something else still holds open.
constexpr auto finalReadWait = std::chrono::milliseconds(500);
// Poll interval for the program's end where the kernel gives no pidfds.
constexpr auto exitCheckInterval = std::chrono::milliseconds(20);
constexpr std::size_t chunkSize = 65536;
// At the end, at most this many chunks per stream are taken from pipes that
// are still open, so an endless writer cannot keep us reading.
constexpr int finalReadChunks = 16;
// A pending piece of a line that grows past this is thrown away.
constexpr std::size_t pendingLineLimit = 4096;
constexpr const char* defaultSearchPath = "/usr/bin:/bin:/usr/sbin:/sbin";

// Called through syscall(): the C library's own declarations of these are
// not usable from C++ on every system we build on.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
int sendThroughPidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throwErrno(errno, "pipe2");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void setNonBlocking(const UniqueFd& fd) {
  if (!fd) return;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// A program that exits without reading its input must not kill us when we
// write to it: writes fail with EPIPE instead. A handler of the application's
// own is left alone.
void ignoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_DFL)
      ::signal(SIGPIPE, SIG_IGN);
  });
}

std::vector<std::string> environmentFor(const std::map<std::string, std::string>& overrides,
                                        const ScratchFolder* temporaries) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == 0 || equals == std::string_view::npos) continue;
    variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  // An empty PATH would leave a trailing ":" after the prefix, which makes
  // the working directory a search folder: treat it like a missing one.
  const auto inherited = variables.find("PATH");
  const std::string searchPath =
      inherited != variables.end() && !inherited->second.empty() ? inherited->second : defaultSearchPath;
  variables["PATH"] = std::string(searchPathPrefix) + ":" + searchPath;
  if (temporaries) variables["TMPDIR"] = temporaries->path().string();
  for (const auto& [name, value] : overrides) variables[name] = value;

  std::vector<std::string> entries;
  entries.reserve(variables.size());
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

// The working folder, opened here so that a missing one is reported as such:
// a failed change of folder in the child would come back as the same errno as
// a missing program, and the error would blame the program.
UniqueFd openWorkingFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) return UniqueFd(fd);
  const int error = errno;
  switch (error) {
    case ENOENT:
      throwErrno(error, "the working folder " + path + " does not exist");
    case ENOTDIR:
      throwErrno(error, "the working folder " + path + " is not a folder");
    default:
      throwErrno(error, "cannot open the working folder " + path);
  }
}

// Starts the program as a tool of ours: the leader of a new session, and so
// of a new process group whose id is its process id, killed with the thread
// that runs it (which waits for it) and so with this process. Outside its
// caller's session it has no controlling terminal: a program that asks for a
// password there fails at once instead of stopping on the terminal palvex was
// started from.
pid_t launch(const Options& options, const ScratchFolder* temporaries, int input, int output, int errors) {
  const UniqueFd folder = openWorkingFolder(options.workingDirectory.path());
  ToolLaunch::Program program;
  program.executable = options.executable.path();
  program.arguments = options.arguments;
  program.environment = environmentFor(options.environment, temporaries);
  program.input = input;
  program.output = output;
  program.errors = errors;
  program.workingFolder = folder.get();
  return ToolLaunch::start(program);
}

// One run: the launched program, our ends of its pipes, and the loop that
// reads, writes and watches the clock on the calling thread.
class Run {
 public:
  Run(const Options& options, std::stop_token stop)
      : options_(options), stop_(std::move(stop)), collector_(options.outputLimit, bool(options.onLine)) {}

  // Only reached with a program still unreaped when the run was left by an
  // exception (a throwing line callback, a failed poll): kill what is left of
  // it, all it started included, and reap it.
  ~Run() {
    if (pid_ < 0 || reaped_) return;
    if (guarded_ && !exited_) {
      signalGuard(ToolGuardSignals::endEverything());
      const auto giveUp = Clock::now() + guardSweepWait;
      while (!hasEnded() && Clock::now() < giveUp) {
        const auto now = Clock::now();
        pollfd entry{pidfd_.get(), POLLIN, 0};
        ::poll(&entry, pidfd_ ? 1 : 0, pollTimeout(pidfd_ ? giveUp : std::min(giveUp, now + exitCheckInterval), now));
      }
    }
    signalGroup(SIGKILL);
    reap();
  }

  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Output execute() {
    ignoreBrokenPipes();
    deadline_ = deadlineAfter(Clock::now(), options_.timeout);

    Pipe outputPipe = makePipe();
    Pipe errorPipe = makePipe();
    UniqueFd childInput;
    if (options_.input) {
      Pipe inputPipe = makePipe();
      childInput = std::move(inputPipe.readEnd);
      input_ = std::move(inputPipe.writeEnd);
      pendingInput_ = *options_.input;
    } else {
      const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (null < 0) throwErrno(errno, "/dev/null");
      childInput = UniqueFd(null);
    }
    childInput = aboveStandardStreams(std::move(childInput));
    outputPipe.writeEnd = aboveStandardStreams(std::move(outputPipe.writeEnd));
    errorPipe.writeEnd = aboveStandardStreams(std::move(errorPipe.writeEnd));
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) throwErrno(errno, "eventfd");
    wake_ = UniqueFd(wake);

    // Made before the start and removed after the reap (members go after the
    // destructor's kill and reap too).
    if (options_.temporaries == Options::Temporaries::ownFolder && !options_.environment.contains("TMPDIR")) {
      try {
        temporaries_.emplace("tool");
      } catch (const std::system_error& error) {
        Log::app().error("The tool keeps the temporary folder it inherits", error);
      }
    }
    guarded_ = ToolLaunch::startsThroughGuard();
    pid_ = launch(options_, temporaries_ ? &*temporaries_ : nullptr, childInput.get(), outputPipe.writeEnd.get(),
                  errorPipe.writeEnd.get());

    // From here on we hold only the read ends of the outputs and the write end
    // of the input, so end of file arrives once the program and everything it
    // started have closed theirs.
    childInput.reset();
    outputPipe.writeEnd.reset();
    errorPipe.writeEnd.reset();
    output_ = std::move(outputPipe.readEnd);
    errors_ = std::move(errorPipe.readEnd);
    setNonBlocking(output_);
    setNonBlocking(errors_);
    setNonBlocking(input_);
    if (input_ && pendingInput_.empty()) input_.reset();
    // The program is our unreaped child, so the pid still names it. Without
    // pidfds (old kernels) its end is polled instead.
    if (const int pidfd = openPidfd(pid_); pidfd >= 0) pidfd_ = UniqueFd(pidfd);

    {
      std::stop_callback wakeOnStop(stop_, [fd = wake_.get()] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
      });
      loop();
    }

    output_.reset();
    errors_.reset();
    input_.reset();
    reap();
    return collector_.output(exitCode_, timedOut_);
  }

 private:
  void loop() {
    for (;;) {
      const auto now = Clock::now();
      if (!exited_ && !terminating_) {
        if (stop_.stop_requested()) {
          terminate(now);
        } else if (now >= deadline_) {
          timedOut_ = true;
          terminate(now);
        }
      }
      if (terminating_ && !killed_ && now >= killAt_) {
        killed_ = true;
        killedAt_ = now;
        // The guard kills the whole tree (what left the group included) and
        // ends; its group gets SIGKILL only when it does not.
        if (guarded_) {
          signalGuard(ToolGuardSignals::endEverything());
        } else {
          groupKilled_ = true;
          signalGroup(SIGKILL);
        }
      }
      if (killed_ && !groupKilled_ && !exited_ && now >= killedAt_ + guardSweepWait) {
        groupKilled_ = true;
        signalGroup(SIGKILL);
      }
      if (exited_) {
        if (!output_ && !errors_) return;
        if (now >= finalReadEnd()) {
          readWhatIsLeft();
          return;
        }
      }

      std::array<pollfd, 5> fds{};
      nfds_t count = 0;
      const auto watch = [&](const UniqueFd& fd, short events) {
        if (!fd) return -1;
        fds[count] = pollfd{fd.get(), events, 0};
        return static_cast<int>(count++);
      };
      const int outputAt = watch(output_, POLLIN);
      const int errorAt = watch(errors_, POLLIN);
      const int inputAt = watch(input_, POLLOUT);
      const int wakeAt = watch(wake_, POLLIN);
      const int exitAt = exited_ ? -1 : watch(pidfd_, POLLIN);

      auto next = Clock::time_point::max();
      if (!exited_ && !terminating_) next = std::min(next, deadline_);
      if (terminating_ && !killed_) next = std::min(next, killAt_);
      if (killed_ && !groupKilled_ && !exited_) next = std::min(next, killedAt_ + guardSweepWait);
      if (exited_) next = std::min(next, finalReadEnd());
      if (!exited_ && !pidfd_) next = std::min(next, now + exitCheckInterval);

      if (::poll(fds.data(), count, pollTimeout(next, now)) < 0) {
        if (errno == EINTR) continue;
        throwErrno(errno, "poll");
      }
      if (wakeAt >= 0 && fds[wakeAt].revents != 0) {
        std::uint64_t value;
        [[maybe_unused]] const auto got = ::read(wake_.get(), &value, sizeof value);
      }
      if (outputAt >= 0 && fds[outputAt].revents != 0) readChunk(output_, true);
      if (errorAt >= 0 && fds[errorAt].revents != 0) readChunk(errors_, false);
      if (inputAt >= 0 && fds[inputAt].revents != 0) writeInput();
      if (!exited_ && (exitAt < 0 || fds[exitAt].revents != 0)) checkExit();
    }
  }

  // After a SIGTERM the SIGKILL comes first, so the wait for end of file
  // counts from whichever of the end and the SIGKILL came later.
  Clock::time_point finalReadEnd() const {
    if (killed_) return std::max(exitedAt_, killedAt_) + finalReadWait;
    if (terminating_) return killAt_ + finalReadWait;
    return exitedAt_ + finalReadWait;
  }

  void terminate(Clock::time_point now) {
    terminating_ = true;
    killAt_ = now + killGrace;
    signalGroup(SIGTERM);
  }

  // The group id is the program's pid, which stays ours while the program is
  // not reaped; we reap it only at the very end, and the pidfd tells us if
  // something else in this process did it first. The program itself is
  // reached through its pidfd if it has left its group.
  void signalGroup(int signal) {
    if (pid_ < 0 || reaped_) return;
    if (pidfd_ && sendThroughPidfd(pidfd_.get(), 0) != 0 && errno == ESRCH) return;
    ::kill(-pid_, signal);
    if (::getpgid(pid_) != pid_) {
      if (pidfd_)
        sendThroughPidfd(pidfd_.get(), signal);
      else
        ::kill(pid_, signal);
    }
  }

  // Signals the guard alone, which stays ours until it is reaped.
  void signalGuard(int signal) {
    if (pid_ < 0 || reaped_) return;
    if (pidfd_)
      sendThroughPidfd(pidfd_.get(), signal);
    else
      ::kill(pid_, signal);
  }

  // Whether the program has ended (it is not reaped here).
  bool hasEnded() {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
    return info.si_pid == pid_;
  }

  // Notes the program's end without reaping it, so its group id stays
  // reserved for the signals that may still follow.
  void checkExit() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      // ECHILD: reaped elsewhere in this process; the status is lost.
      markExited(-1);
      reaped_ = true;
      return;
    }
    if (info.si_pid != pid_) return;  // still running
    // si_status is the exit status after a normal exit, the signal number after a signal.
    markExited(info.si_status);
  }

  void markExited(int exitCode) {
    exited_ = true;
    exitedAt_ = Clock::now();
    exitCode_ = exitCode;
    input_.reset();
  }

  void reap() {
    if (pid_ < 0 || reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

  // Reads one chunk; true when bytes arrived. End of file or an error closes
  // our end.
  bool readChunk(UniqueFd& fd, bool toStdout) {
    buffer_.resize(chunkSize);
    const ssize_t count = ::read(fd.get(), buffer_.data(), buffer_.size());
    if (count > 0) {
      deliver(std::string_view(buffer_.data(), static_cast<std::size_t>(count)), toStdout);
      return true;
    }
    if (count == 0 || (errno != EINTR && errno != EAGAIN)) fd.reset();
    return false;
  }

  void readWhatIsLeft() {
    for (int i = 0; i < finalReadChunks && output_ && readChunk(output_, true); ++i) {
    }
    for (int i = 0; i < finalReadChunks && errors_ && readChunk(errors_, false); ++i) {
    }
  }

  void deliver(std::string_view chunk, bool toStdout) {
    const std::vector<std::string> lines = collector_.append(chunk, toStdout);
    for (const auto& line : lines) options_.onLine(line, toStdout);
  }

  void writeInput() {
    const ssize_t count = ::write(input_.get(), pendingInput_.data(), pendingInput_.size());
    if (count > 0) {
      pendingInput_.remove_prefix(static_cast<std::size_t>(count));
      if (pendingInput_.empty()) input_.reset();
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      input_.reset();  // EPIPE: the program no longer reads; the rest is dropped
    }
  }

  const Options& options_;
  std::optional<ScratchFolder> temporaries_;
  std::stop_token stop_;
  detail::OutputCollector collector_;
  std::vector<char> buffer_;

  UniqueFd output_;
  UniqueFd errors_;
  UniqueFd input_;
  UniqueFd wake_;
  UniqueFd pidfd_;
  std::string_view pendingInput_;

  pid_t pid_ = -1;
  bool exited_ = false;
  bool reaped_ = false;
  bool terminating_ = false;
  bool killed_ = false;
  bool groupKilled_ = false;
  bool guarded_ = false;
  bool timedOut_ = false;
  int exitCode_ = -1;
  Clock::time_point deadline_;
  Clock::time_point exitedAt_;
  Clock::time_point killAt_;
  Clock::time_point killedAt_;
};

}  // namespace

namespace detail {

std::vector<std::string> OutputCollector::append(std::string_view chunk, bool toStdout) {
  Stream& stream = toStdout ? out_ : err_;
  if (stream.captured.size() < limit_) stream.captured.append(chunk);

  std::vector<std::string> lines;
  if (!splitsLines_) return lines;
  stream.pending.append(chunk);
  std::size_t start = 0;
  for (std::size_t end; (end = stream.pending.find_first_of("\r\n", start)) != std::string::npos; start = end + 1) {
    if (end > start) lines.push_back(lossyUTF8(std::string_view(stream.pending).substr(start, end - start)));
  }
  stream.pending.erase(0, start);
  if (stream.pending.size() > pendingLineLimit) stream.pending.clear();
  return lines;
}

Output OutputCollector::output(int exitCode, bool timedOut) const {
  return Output{exitCode, trimmed(lossyUTF8(out_.captured)), trimmed(lossyUTF8(err_.captured)), timedOut};
}

}  // namespace detail

Output run(const Options& options, std::stop_token stop) {
  Run run(options, std::move(stop));
  return run.execute();
}

}  // namespace palvex::ProcessRunner
