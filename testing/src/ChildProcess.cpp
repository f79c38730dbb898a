/*
 * Starts a program with posix_spawn and then follows it by polling, once a millisecond, both the
 * file it writes to and its process state. The constructor builds the environment and argument
 * arrays and sets pid_. After that status_ decides what may still be done: while it is empty the
 * child is unreaped and pid_ is its own, and once waitForExit has filled it no call signals or
 * waits on that pid again.
 */
#include "palvex/testing/ChildProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace palvex::testing {

// The condition is tested before the clock, so even a limit of zero tries it once.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, std::filesystem::path outputFile)
    : outputFile_(std::move(outputFile)) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    // Splits at the first "=", so "A=b=c" gives the name A and the value "b=c".
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> environmentText;
  for (const auto& [name, value] : variables) environmentText.push_back(name + "=" + value);
  // These pointers lead into environmentText, which must be complete first, since growing it could
  // move the strings.
  std::vector<char*> envp;
  for (auto& entry : environmentText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> argumentText{program.string()};
  argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argumentText) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string output = outputFile_.string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                   0600);
  // Must follow the open above, because it copies the descriptor that open has just put in place.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const int error = posix_spawn(&pid_, argumentText[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno. Throwing here also keeps the
  // destructor from running, so it never signals a pid_ of -1.
  if (error != 0) throw std::runtime_error("Could not start " + program.string() + ": " + std::strerror(error));
}

ChildProcess::~ChildProcess() {
  if (status_) return;
  if (!terminate(std::chrono::seconds(10))) {
    kill(pid_, SIGKILL);
    waitForExit(std::chrono::seconds(10));
  }
}

std::string ChildProcess::output() const {
  // Reads the whole file again on each call, so a text that arrived in two writes is still found.
  std::ifstream file(outputFile_, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Tested before the output is read: whatever an ended program wrote is
    // in the file by then.
    const bool ended = status_.has_value() || hasEnded();
    if (output().find(text) != std::string::npos) return true;
    if (ended || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool ChildProcess::hasEnded() const {
  siginfo_t info{};
  // Leaves the ended program to be reaped by waitForExit.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  // A reaped child cannot be waited for twice, so later calls return the stored status.
  if (status_) return status_;
  waitUntil(
      [&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // An exit with 3 gives 3; an end by SIGTERM (15) gives 143.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit);
  return status_;
}

std::optional<int> ChildProcess::terminate(std::chrono::milliseconds limit) {
  // Once reaped, the pid may belong to another process, so it is not signalled.
  if (!status_) kill(pid_, SIGTERM);
  return waitForExit(limit);
}

}  // namespace palvex::testing
