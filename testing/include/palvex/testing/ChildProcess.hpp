#pragma once

// A program of ours started by a test or a benchmark and watched from
// outside: its standard error goes to a file the caller reads, and the caller
// waits on conditions (a line in that output, its exit) with an upper bound
// that only a broken program reaches. The destructor ends a program that
// still runs (SIGTERM, then SIGKILL after 10 s) and waits for it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace palvex::testing {

class ChildProcess {
 public:
  // Starts `program` with `arguments`, this process's environment with the
  // entries of `environment` set on top (an empty value unsets one), and
  // standard error (and output) written to `outputFile`. Throws
  // std::runtime_error when it cannot be started.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, std::filesystem::path outputFile);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // What the program has written so far.
  std::string output() const;
  // Waits until the output holds `text`; false when `limit` passed first or
  // the program ended without writing it.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // Waits for the program to end; its exit status (128 + the signal's number
  // when a signal ended it), none when `limit` passed first.
  std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Sends SIGTERM and waits as waitForExit does.
  std::optional<int> terminate(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  bool hasEnded() const;

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path outputFile_;
};

// Polls `done` (every millisecond) until it holds or `limit` has passed;
// true when it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace palvex::testing
