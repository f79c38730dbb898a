#pragma once

// A stand-in program for launch tests: a small shell script that writes its
// working folder and its arguments (each ended by a NUL byte) into a FIFO,
// which the test reads. Point a fake desktop entry's Exec at program(); one
// start per recorded() call.

#include <filesystem>
#include <string>
#include <vector>

namespace palvex::testing {

class LaunchRecorder {
 public:
  // Writes the script and makes the FIFO in `folder`.
  explicit LaunchRecorder(const std::filesystem::path& folder);

  const std::filesystem::path& program() const { return program_; }

  // What the next start recorded: its working folder, then its arguments.
  // Empty when nothing started within 20 s (a bound for a broken test, not a
  // timing assumption).
  std::vector<std::string> recorded() const;

 private:
  std::filesystem::path fifo_;
  std::filesystem::path program_;
};

}  // namespace palvex::testing
