#pragma once

// A stand-in program for launch tests: a small shell script that writes its
// working folder and its arguments (each ended by a NUL byte) into a FIFO,
// which the test reads. Point a fake desktop entry's Exec at program(); one
// start per recorded() call.

#include <filesystem>
#include <string>
#include <vector>

#include "palvex/testing/TestEnvironment.hpp"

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

// A desktop of the test's own: a private home and data folders (the system's
// data and configuration folders empty), a launch recorder in ~/bin and the
// user's applications folder. Tests derive from it to add their entries.
struct PrivateDesktop {
  ScopedHome home;
  TempDir systemData;
  ScopedEnv dataDirs{"XDG_DATA_DIRS", systemData.path().string()};
  ScopedEnv configDirs{"XDG_CONFIG_DIRS", (systemData / "config").string()};
  LaunchRecorder recorder{home.home() / "bin"};
  std::filesystem::path applications = home.dataHome() / "applications";
};

}  // namespace palvex::testing
