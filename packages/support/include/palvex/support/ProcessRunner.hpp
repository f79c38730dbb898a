#pragma once

// Runs an outside program directly (no shell), feeds it optional standard
// input, captures both outputs up to a limit, hands complete output lines to
// an optional callback while it runs, and stops it on a time-out or when the
// caller asks to stop: SIGTERM to it and everything it started (other groups
// and sessions included, through its guard), SIGKILL to what is left 2 s
// later; the run returns once all of it has ended.

#include "palvex/support/FileURL.hpp"

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace palvex::ProcessRunner {

// The per-stream capture limit, in bytes, for callers without one of their own.
inline constexpr std::size_t defaultOutputLimit = 256000;

// Search folders put in front of the inherited PATH of every program we start.
inline constexpr std::string_view searchPathPrefix = "/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/usr/bin";

struct Output {
  // The exit status after a normal exit; the signal number when a signal ended
  // the program.
  int exitCode = 0;
  std::string standardOutput;  // decoded (invalid UTF-8 becomes U+FFFD) and trimmed
  std::string standardError;   // the same for standard error
  bool timedOut = false;       // the time-out struck before the program ended

  bool isSuccess() const { return exitCode == 0 && !timedOut; }
  bool operator==(const Output&) const = default;
};

// Receives each complete, non-empty output line (not trimmed) and whether it
// came from standard output. Lines end at "\n", "\r\n" or a lone "\r"; a last
// piece without a line break is never passed on (it is still in the Output).
using LineCallback = std::function<void(const std::string& line, bool isStdout)>;

struct Options {
  FileURL executable;                    // started as it is: never looked up in PATH
  std::vector<std::string> arguments;    // passed as they are, without a shell
  FileURL workingDirectory;
  // Seconds from the start of the run after which the program and its process
  // group get SIGTERM, and SIGKILL 2 s later. Zero or less stops the program
  // right after it starts; infinity means no time-out.
  double timeout = std::numeric_limits<double>::infinity();
  // Set over the inherited environment; these win, PATH included. Without a
  // PATH here the program sees searchPathPrefix, ":" and the inherited PATH
  // (or "/usr/bin:/bin:/usr/sbin:/sbin" when there is none).
  std::map<std::string, std::string> environment;
  // The program's TMPDIR (unless `environment` sets one): `ownFolder`, a
  // scratch folder of this run (see ScratchFolder), made before the start and
  // removed with all the program and what it started left in it once the run
  // is over, and swept at the next start when this process is killed; when
  // that folder cannot be made, the inherited TMPDIR. `inherited` passes ours
  // on: for a user's own script, whose programs may outlive the run.
  enum class Temporaries { ownFolder, inherited };
  Temporaries temporaries = Temporaries::ownFolder;
  // Standard input. Absent: the null device; present (even empty): a pipe
  // that is closed once everything has been written.
  std::optional<std::string> input;
  std::size_t outputLimit = defaultOutputLimit;  // per stream; see OutputCollector
  // Called on the thread that called run(), never at the same time as another
  // call; lines of one stream come in output order. An exception it throws
  // stops the run: the program's process group is killed and the exception
  // leaves run().
  LineCallback onLine;
};

// Starts the program and blocks until it has ended and its outputs have been
// read. The program runs in a session of its own (so without a controlling
// terminal), and so in a process group of its own; the kernel kills it
// (SIGKILL) when this process ends, also when this process is killed. A time-out or a stop
// request (also one made before the call) sends SIGTERM to that group, and
// SIGKILL 2 s later if the program still runs or something of the group still
// holds the output pipes. Neither is an error: both return an Output
// (timedOut tells the time-out apart; callers check their stop token
// themselves). A background child that keeps the pipes open cannot hold the
// run: once the program has ended (or been sent SIGKILL), output is read for
// at most another half second. Children left running after a normal end are
// not stopped. Throws std::system_error with the errno value when the program
// cannot be started (missing or non-executable file, unusable working
// directory); its text names the working folder when that is what failed.
// Nothing is left open or unreaped then.
Output run(const Options& options, std::stop_token stop = {});

namespace detail {

// How a run keeps output: exposed for tests.
// - Capture: a chunk is appended whole while the stream's buffer holds fewer
//   than `limit` bytes and dropped once it holds `limit` or more.
// - Lines (only when splitting): every chunk also goes to the stream's pending
//   buffer, which is cut at each LF or CR; non-empty pieces become lines
//   (invalid UTF-8 replaced). A pending piece that grows past 4096 bytes
//   without a line break is thrown away.
class OutputCollector {
 public:
  OutputCollector(std::size_t limit, bool splitsLines) : limit_(limit), splitsLines_(splitsLines) {}

  // Takes one chunk as read; returns the lines it completed, in order.
  std::vector<std::string> append(std::string_view chunk, bool toStdout);
  Output output(int exitCode, bool timedOut) const;

 private:
  struct Stream {
    std::string captured;
    std::string pending;
  };
  std::size_t limit_;
  bool splitsLines_;
  Stream out_;
  Stream err_;
};

}  // namespace detail

}  // namespace palvex::ProcessRunner
