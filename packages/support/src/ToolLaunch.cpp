#include "palvex/support/ToolLaunch.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "palvex/support/CompanionFile.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/UniqueFd.hpp"

extern char** environ;

namespace palvex::ToolLaunch {

namespace {

// Everything the child needs, made before the child exists: between vfork()
// and exec the child shares our memory and may only make async-signal-safe
// calls, so it allocates nothing and writes only `error` and `query`.
struct ChildSetup {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int input = -1;
  int output = -1;
  int errors = -1;
  int workingFolder = -1;
  // The guard's report pipe, kept open across exec; -1 without a guard.
  int report = -1;
  pid_t parent = -1;
  struct sigaction byDefault {};
  struct sigaction query {};
  sigset_t noSignals{};
  volatile int error = 0;
};

// Runs in the child of vfork(), on the parent thread's stack below its frame.
// Never returns: it ends in exec or in _exit. Not instrumented: a sanitizer's
// bookkeeping for this stack would be left behind in the parent's memory.
[[noreturn]] __attribute__((noinline, no_sanitize("address", "undefined"))) void runChild(ChildSetup& setup) {
  // Handlers of ours must never run here, in memory the parent still uses;
  // all signals are blocked until this is done. SIGPIPE, which we ignore,
  // goes back to its default; other ignored signals stay ignored.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (::sigaction(signal, nullptr, &setup.query) != 0) continue;
    const bool handled = setup.query.sa_handler != SIG_DFL && setup.query.sa_handler != SIG_IGN;
    if (handled || signal == SIGPIPE) ::sigaction(signal, &setup.byDefault, nullptr);
  }
  // Killed with the thread that started it; a parent that ended before this
  // line sends nothing, so it is looked for afterwards: we have been handed
  // to another process by then.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) {
    setup.error = errno;
    ::_exit(127);
  }
  if (::getppid() != setup.parent) ::_exit(127);
  // The leader of a new session and of a new group, both named by its pid.
  if (::setsid() < 0 || ::dup2(setup.input, STDIN_FILENO) < 0 || ::dup2(setup.output, STDOUT_FILENO) < 0 ||
      ::dup2(setup.errors, STDERR_FILENO) < 0 || (setup.workingFolder >= 0 && ::fchdir(setup.workingFolder) != 0) ||
      ::sigprocmask(SIG_SETMASK, &setup.noSignals, nullptr) != 0 ||
      (setup.report >= 0 && ::fcntl(setup.report, F_SETFD, 0) != 0)) {
    setup.error = errno;
    ::_exit(127);
  }
  ::execve(setup.path, setup.argv, setup.envp);
  setup.error = errno;
  ::_exit(127);
}

bool isExecutableFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The guard program, found once; empty when it is not there (an installation
// that lacks it), and tools are then started directly, as its direct child
// is: killed with us, but not what it starts in turn.
const std::string& guardExecutable() {
  static const std::string guard = [] {
    const std::filesystem::path found = companionFile(PALVEX_TOOL_GUARD_BESIDE_PROGRAM, PALVEX_TOOL_GUARD_BUILD_PATH,
                                                      PALVEX_TOOL_GUARD_INSTALL_PATH, isExecutableFile);
    if (isExecutableFile(found)) return found.string();
    Log::app().error("The tool guard " + found.string() +
                     " is missing: what tools start in turn may outlive the program");
    return std::string();
  }();
  return guard;
}

// Waits for the guard's word on the tool: an errno value when the tool could
// not be started, nothing (end of file) once it has.
int guardReport(const UniqueFd& report) {
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    const ssize_t count = ::read(report.get(), reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  return got == sizeof error ? error : 0;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The thread behind startFromLastingThread(): it takes launches from a queue
// and never ends. A child made by fork() gets a new one on first use, since
// the copy of this one has no thread behind it.
class LastingThread {
 public:
  static int start(const Program& program) {
    std::packaged_task<int()> task([&program] { return ToolLaunch::start(program); });
    std::future<int> started = task.get_future();
    LastingThread* thread = nullptr;
    {
      static std::once_flag once;
      // A fork() while another thread holds the guard would leave it locked
      // in the child for good.
      std::call_once(once, [] {
        ::pthread_atfork([] { guard_.lock(); }, [] { guard_.unlock(); }, [] { guard_.unlock(); });
      });
      std::lock_guard lock(guard_);
      if (!current_ || current_->owner_ != ::getpid()) current_ = new LastingThread();
      thread = current_;
    }
    {
      std::lock_guard lock(thread->mutex_);
      thread->tasks_.push_back(std::move(task));
    }
    thread->wake_.notify_one();
    return started.get();
  }

 private:
  LastingThread() { std::thread([this] { loop(); }).detach(); }

  [[noreturn]] void loop() {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      std::packaged_task<int()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

  // Never destroyed: its thread uses it until the process ends. A copy left
  // in a child of fork() is dropped and a new one made there.
  static inline std::mutex guard_;
  static inline LastingThread* current_ = nullptr;

  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<int()>> tasks_;
};

}  // namespace

int start(const Program& program) {
  // With the guard, it is started in the tool's place: "GUARD PARENT REPORT
  // TOOL ARGUMENT...", and it starts the tool.
  const std::string& guard = guardExecutable();
  UniqueFd reportRead;
  UniqueFd reportWrite;
  std::vector<std::string> arguments;
  arguments.reserve(program.arguments.size() + 4);
  if (!guard.empty()) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    reportRead = UniqueFd(ends[0]);
    reportWrite = aboveStandardStreams(UniqueFd(ends[1]));
    arguments.push_back(guard);
    arguments.push_back(std::to_string(::getpid()));
    arguments.push_back(std::to_string(reportWrite.get()));
  }
  arguments.push_back(program.executable);
  arguments.insert(arguments.end(), program.arguments.begin(), program.arguments.end());
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<std::string> environment = program.environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp = pointersTo(environment);

  ChildSetup setup;
  setup.path = guard.empty() ? program.executable.c_str() : guard.c_str();
  setup.argv = argv.data();
  setup.envp = program.environment ? envp.data() : environ;
  setup.input = program.input;
  setup.output = program.output;
  setup.errors = program.errors;
  setup.workingFolder = program.workingFolder;
  setup.report = reportWrite ? reportWrite.get() : -1;
  setup.parent = ::getpid();
  setup.byDefault.sa_handler = SIG_DFL;
  sigemptyset(&setup.byDefault.sa_mask);
  sigemptyset(&setup.noSignals);

  // vfork() rather than fork(): nothing of our memory is copied, and the other
  // threads go on without waiting for a copy of the page tables. This thread
  // waits until the child has called exec or ended.
  sigset_t all;
  sigfillset(&all);
  sigset_t previous;
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::vfork();
  if (pid == 0) runChild(setup);
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  reportWrite.reset();
  const auto reapAndThrow = [&](int error) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw std::system_error(error, std::generic_category(), "cannot start " + program.executable);
  };
  if (pid < 0) throw std::system_error(forkError, std::generic_category(), "cannot start " + program.executable);
  if (const int error = setup.error; error != 0) reapAndThrow(error);
  if (reportRead) {
    if (const int error = guardReport(reportRead); error != 0) reapAndThrow(error);
  }
  return pid;
}

bool startsThroughGuard() { return !guardExecutable().empty(); }

int startFromLastingThread(const Program& program) { return LastingThread::start(program); }

}  // namespace palvex::ToolLaunch
