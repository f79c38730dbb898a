#pragma once

// What the benchmark programs share: the files and folders of a run, the
// random bytes some of them fill, spans of the clock in numbers, the resident
// size of this process, the wait for a child process, and medians.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace palvex::bench {

// Runs the rest of the program in a session of its own: forks, and the
// child becomes a session leader and returns, while the parent passes
// SIGINT, SIGTERM and SIGHUP on, waits, and exits as the child did; the child
// gets SIGTERM when the parent dies. Call
// first in main, before any thread exists. The kernel's scheduler shares the
// processor between sessions before it shares it between their processes
// (autogroup): the program starts each helper in a session of its own, and
// an anchor started from a session crowded by other work would get a smaller
// share than the helper it is compared with. So both sides run alone in
// their session.
void runInOwnSession();

// A span of the steady clock in seconds, and in milliseconds.
double seconds(std::chrono::steady_clock::duration duration);
double milliseconds(std::chrono::steady_clock::duration duration);

// This process's resident size now (VmRSS), in KiB; 0 when it cannot be read.
long residentKiB();

// A file or folder of the run, removed (a folder with all it holds) when it
// goes out of scope.
class BenchFile {
 public:
  explicit BenchFile(std::filesystem::path path);
  ~BenchFile();
  BenchFile(const BenchFile&) = delete;
  BenchFile& operator=(const BenchFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A folder of the run, made (with its parents) at once and removed with all
// it holds when it goes out of scope.
class BenchFolder : public BenchFile {
 public:
  explicit BenchFolder(std::filesystem::path path);
};

// Creates `path`, which must not exist yet, with the permissions `mode` and
// fills it with `size` bytes (rounded up to whole MiB) of a xorshift stream
// that is the same on every run and in every program.
void writeRandom(const std::filesystem::path& path, std::size_t size, mode_t mode);

// Waits for the child with wait4, again when a signal interrupts the wait;
// fills `usage` with what the child (and the children it waited for) used and
// returns its status. Throws when it cannot wait.
int waitForChild(pid_t child, struct rusage& usage);

// A child's wall time and peak resident size.
struct ChildRun {
  double seconds = 0;
  double peakMiB = 0;
};

// Waits for a child started at `start`: the seconds from `start` to its end
// and its peak resident size as wait4 reports it. Throws "<what> failed"
// unless it exited with status 0.
ChildRun finishChild(pid_t child, std::chrono::steady_clock::time_point start, const std::string& what);

// Starts `program` (an absolute path) with `arguments`, its standard input,
// output and error on /dev/null, and waits for it as finishChild does: the
// seconds from just before the spawn to its end and its peak resident size.
// Throws "<program> failed" unless it exited with status 0.
ChildRun runToEnd(const std::string& program, const std::vector<std::string>& arguments);

// The value after `option` in the arguments as a whole number of at least 1,
// or `fallback` when the option is not there.
int optionValue(int argc, char** argv, const char* option, int fallback);

// The median of the values; of an even count, the mean of the two middle ones.
double median(std::vector<double> values);

// The median of the values; of an even count, the higher of the two middle
// ones.
double upperMedian(std::vector<double> values);

// The median of one figure over the runs, taken by `middle`.
template <typename Run>
double medianOf(const std::vector<Run>& runs, double Run::*field, double (*middle)(std::vector<double>) = median) {
  std::vector<double> values;
  for (const Run& run : runs) values.push_back(run.*field);
  return middle(values);
}

}  // namespace palvex::bench
