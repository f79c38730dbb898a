#include "PDFHelperPool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "palvex/support/Cancellation.hpp"
#include "palvex/support/PollDeadline.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/support/ToolLaunch.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex {

namespace {

using Clock = PDFHelperPool::Clock;
using json = nlohmann::json;

constexpr std::size_t kChunkSize = 65536;

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Whether `fd` has something to read (or has reached its end) right now.
bool isReadable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&entry, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready != 0;
}

}  // namespace

// One running helper: its process and our end of the socket that carries its
// standard input and output. Destroying it kills and reaps the process.
struct PDFHelperPool::Process {
  std::filesystem::path executable;
  std::uint64_t memoryLimit = 0;
  pid_t pid = -1;
  UniqueFd channel;
  bool hasAnswered = false;
  Clock::time_point idleSince;

  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (pid >= 0) {
      // Still our unreaped child, so the pid names it whether it runs or has
      // already ended. Killed before its input closes: a helper that saw the
      // end of its input first would start to exit on its own and be cut
      // short in whatever its exit does (an instrumented build's leak check
      // then reports that it could not finish).
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    channel.reset();
  }
};

struct PDFHelperPool::Attempt {
  Ending ending = Ending::noAnswer;
  std::optional<json> answer;
  std::vector<json> progress;
};

namespace {

// Starts "executable MEMORY-LIMIT serve" in a session of its own, its
// standard input and output one end of a socket pair (so that a write to a
// helper that has gone fails with EPIPE instead of raising SIGPIPE here), its
// standard error the null device. Every descriptor is opened close-on-exec:
// programs other threads start at the same time inherit none of them.
std::unique_ptr<PDFHelperPool::Process> launch(const std::filesystem::path& executable, std::uint64_t memoryLimit) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throwErrno(errno, "socketpair");
  UniqueFd ours(ends[0]);
  UniqueFd theirs = aboveStandardStreams(UniqueFd(ends[1]));
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) throwErrno(errno, "/dev/null");
  const UniqueFd errors = aboveStandardStreams(UniqueFd(null));

  // A helper is kept for later requests, which come on other threads: the
  // thread that starts it must not be the request's own, whose end would
  // kill it. It still dies with this process.
  ToolLaunch::Program program;
  program.executable = executable.string();
  program.arguments = {std::to_string(memoryLimit), "serve"};
  program.input = theirs.get();
  program.output = theirs.get();
  program.errors = errors.get();
  const pid_t pid = ToolLaunch::startFromLastingThread(program);

  auto process = std::make_unique<PDFHelperPool::Process>();
  process->executable = executable;
  process->memoryLimit = memoryLimit;
  process->pid = pid;
  process->channel = std::move(ours);
  return process;
}

}  // namespace

PDFHelperPool::PDFHelperPool(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

PDFHelperPool::~PDFHelperPool() {
  std::lock_guard lock(mutex_);
  idle_.clear();
}

PDFHelperPool& PDFHelperPool::shared() {
  // Never destroyed: helpers still idle when the program ends are killed with
  // it, and no call can meet a pool torn down under it.
  static PDFHelperPool* const pool = new PDFHelperPool();
  return *pool;
}

bool PDFHelperPool::canCarry(const std::vector<std::string>& request) {
  return std::all_of(request.begin(), request.end(), [](const std::string& word) { return isValidUTF8(word); });
}

bool PDFHelperPool::isProgress(const json& line) {
  return line.is_object() && !line.contains("error") && (line.contains("source") || line.contains("written"));
}

std::optional<json> PDFHelperPool::call(const std::filesystem::path& executable, std::uint64_t memoryLimit,
                                        const std::vector<std::string>& request, double timeout, std::size_t lineLimit,
                                        const std::stop_token& stop, std::vector<json>* progress,
                                        const std::function<void()>& beforeRetry) {
  checkCancellation(stop);
  if (!canCarry(request)) throw std::invalid_argument("a helper request must be valid UTF-8");
  const Clock::time_point deadline = deadlineAfter(Clock::now(), timeout);
  const std::string line = json(request).dump() + '\n';

  std::unique_ptr<Process> process = take(executable, memoryLimit);
  for (bool retried = false;; retried = true) {
    if (retried && beforeRetry) beforeRetry();
    if (!process) {
      // A stop that came while the last helper gave up starts no other.
      checkCancellation(stop);
      process = launch(executable, memoryLimit);
      std::lock_guard lock(mutex_);
      ++started_;
    }
    const bool hadAnswered = process->hasAnswered;
    Attempt result = attempt(*process, line, deadline, lineLimit, stop);
    if (progress) *progress = std::move(result.progress);
    if (result.ending == Ending::answered) {
      process->hasAnswered = true;
      giveBack(std::move(process));
      return std::move(result.answer);
    }
    process.reset();
    const bool mayRetry = result.ending == Ending::failed || result.ending == Ending::ended;
    if (!mayRetry || !hadAnswered || retried) return std::move(result.answer);
  }
}

std::size_t PDFHelperPool::startedCount() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::vector<pid_t> PDFHelperPool::idleProcesses() const {
  std::lock_guard lock(mutex_);
  std::vector<pid_t> pids;
  for (const auto& process : idle_) pids.push_back(process->pid);
  return pids;
}

std::unique_ptr<PDFHelperPool::Process> PDFHelperPool::take(const std::filesystem::path& executable,
                                                            std::uint64_t memoryLimit) {
  // Retired helpers are killed and reaped after the lock is let go.
  std::vector<std::unique_ptr<Process>> retired;
  std::unique_ptr<Process> chosen;
  std::lock_guard lock(mutex_);
  const Clock::time_point now = now_();
  for (auto& process : idle_) {
    if (now - process->idleSince >= idleAge) retired.push_back(std::move(process));
  }
  std::erase(idle_, nullptr);
  for (auto found = idle_.rbegin(); found != idle_.rend() && !chosen; ++found) {
    if ((*found)->executable != executable || (*found)->memoryLimit != memoryLimit) continue;
    // An idle helper has nothing to say: output now means it has ended (or
    // misbehaves), and it is not worth a request.
    if (isReadable((*found)->channel.get())) {
      retired.push_back(std::move(*found));
    } else {
      chosen = std::move(*found);
    }
  }
  std::erase(idle_, nullptr);
  return chosen;
}

void PDFHelperPool::giveBack(std::unique_ptr<Process> process) {
  std::vector<std::unique_ptr<Process>> retired;
  std::lock_guard lock(mutex_);
  process->idleSince = now_();
  idle_.push_back(std::move(process));
  while (idle_.size() > idleLimit) {
    retired.push_back(std::move(idle_.front()));
    idle_.erase(idle_.begin());
  }
}

PDFHelperPool::Attempt PDFHelperPool::attempt(Process& process, const std::string& line, Clock::time_point deadline,
                                              std::size_t lineLimit, const std::stop_token& stop) {
  const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) throwErrno(errno, "eventfd");
  const UniqueFd wake(wakeFd);
  const std::stop_callback wakeOnStop(stop, [fd = wake.get()] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
  });

  const int channel = process.channel.get();
  std::string_view unsent = line;
  std::string received;
  std::size_t searched = 0;  // of `received`, known to hold no line end
  std::vector<char> chunk(kChunkSize);
  Attempt result;
  // What has been read so far, without an answer.
  const auto noAnswer = [&](Ending ending = Ending::noAnswer) {
    result.ending = ending;
    return std::move(result);
  };
  for (;;) {
    checkCancellation(stop);
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return noAnswer();
    pollfd entries[2] = {{channel, static_cast<short>(POLLIN | (unsent.empty() ? 0 : POLLOUT)), 0},
                         {wake.get(), POLLIN, 0}};
    if (::poll(entries, 2, pollTimeout(deadline, now)) < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "poll");
    }
    if (!unsent.empty() && (entries[0].revents & POLLOUT)) {
      const ssize_t count = ::send(channel, unsent.data(), unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (count > 0) {
        unsent.remove_prefix(static_cast<std::size_t>(count));
      } else if (errno != EINTR && errno != EAGAIN) {
        // The helper has gone; its end of output follows.
        unsent = {};
      }
    }
    if (!(entries[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t count = ::recv(channel, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return noAnswer(Ending::ended);
    received.append(chunk.data(), static_cast<std::size_t>(count));
    for (;;) {
      const std::size_t end = received.find('\n', searched);
      if (end == std::string::npos) {
        if (received.size() > lineLimit) return noAnswer();
        searched = received.size();
        break;
      }
      if (end > lineLimit) return noAnswer();
      json answer = json::parse(std::string_view(received).substr(0, end), nullptr, false);
      if (!answer.is_object()) return noAnswer();
      if (isProgress(answer)) {
        result.progress.push_back(std::move(answer));
        received.erase(0, end + 1);
        searched = 0;
        continue;
      }
      // The answer ends the request: nothing may follow it.
      if (end + 1 != received.size()) return noAnswer();
      result.ending = answer.contains("error") ? Ending::failed : Ending::answered;
      result.answer = std::move(answer);
      return result;
    }
  }
}

}  // namespace palvex
