/*
 * Runs and measures child processes for the benchmarks, with the test data and medians that go
 * with them. A measured run passes from runToEnd, which spawns, to finishChild, which stops the
 * clock and checks the status, and waitForChild, which reaps the child and collects its usage.
 * runInOwnSession splits the process in two, and its parent half shares the child's pid with a
 * signal handler.
 */
#include "BenchSupport.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace palvex::bench {

namespace {

fs::path made(fs::path folder) {
  fs::create_directories(folder);
  return folder;
}

// The child that runs the program, for the parent's signal handler.
volatile pid_t sessionChild = 0;

// The check matters because kill with pid 0 would signal the caller's whole process group.
void passSignal(int signal) {
  if (sessionChild > 0) ::kill(sessionChild, signal);
}

}  // namespace

void runInOwnSession() {
  if (::getsid(0) == ::getpid()) return;  // a session leader already
  // The parent leaves by _Exit, which flushes nothing, and the child would inherit a copy of
  // unwritten output.
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    // setsid fails for a process group leader, which a freshly forked child is not.
    if (::setsid() < 0) throw std::system_error(errno, std::generic_category(), "setsid");
    // A parent killed outright (SIGKILL, which it cannot pass on) ends the
    // child too, instead of leaving it running in its session.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl took effect sends no signal, but the child then has another
    // parent.
    if (::getppid() != parent) std::_Exit(2);
    return;
  }
  sessionChild = child;
  struct sigaction pass {};
  pass.sa_handler = passSignal;
  ::sigemptyset(&pass.sa_mask);
  // Without SA_RESTART a passed signal interrupts waitpid below with EINTR, and the loop waits
  // again.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &pass, nullptr);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) std::_Exit(2);
  }
  // A child ended by a signal is reported as shells do: SIGTERM (15) gives 143.
  std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

double seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // atol skips the padding after the six characters of the label and stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

BenchFile::BenchFile(fs::path path) : path_(std::move(path)) {}

BenchFile::~BenchFile() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

// The folder is made before the base takes it: when that fails, nothing is
// removed.
BenchFolder::BenchFolder(fs::path path) : BenchFile(made(std::move(path))) {}

void writeRandom(const fs::path& path, std::size_t size, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + path.string());
  std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  // Whole blocks of 1 MiB are written, so 1.5 MiB becomes 2 MiB and 0 leaves an empty file. The
  // state carries over from block to block.
  for (std::size_t written = 0; written < size; written += block.size() * sizeof(std::uint64_t)) {
    for (auto& word : block) {
      // Each step is reversible, so a nonzero state never becomes zero, where the stream would
      // stick.
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const auto* bytes = reinterpret_cast<const char*>(block.data());
    std::size_t left = block.size() * sizeof(std::uint64_t);
    while (left > 0) {
      const ssize_t count = ::write(fd, bytes, left);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "write " + path.string());
      }
      // write may take only part of the block; the next turn continues after it.
      bytes += count;
      left -= static_cast<std::size_t>(count);
    }
  }
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close " + path.string());
}

int waitForChild(pid_t child, struct rusage& usage) {
  int status = 0;
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "wait4");
  }
  return status;
}

ChildRun finishChild(pid_t child, std::chrono::steady_clock::time_point start, const std::string& what) {
  struct rusage usage {};
  const int status = waitForChild(child, usage);
  const double elapsed = seconds(std::chrono::steady_clock::now() - start);
  // WEXITSTATUS has meaning only after a normal exit, so WIFEXITED is tested first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(what + " failed");
  return {elapsed, static_cast<double>(usage.ru_maxrss) / 1024.0};  // ru_maxrss is in KiB
}

ChildRun runToEnd(const std::string& program, const std::vector<std::string>& arguments) {
  // The pointers borrow from the caller's strings, which outlive the spawn.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int error = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn " + program);
  return finishChild(child, start, program);
}

// Needs at least one value. {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double upperMedian(std::vector<double> values) {
  // Only the middle element has to be in its sorted place: {4, 1, 3, 2} gives index 2, the value
  // 3. The values must not be empty.
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

int optionValue(int argc, char** argv, const char* option, int fallback) {
  // The bound guarantees a value after the option, so an option in last place yields the fallback.
  // The first match wins, and text that is no number counts as 0 and becomes 1.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0) return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

}  // namespace palvex::bench
