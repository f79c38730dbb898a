// Times a tool install against the same work done by the system's own
// programs. The test server serves a 200 MiB tar.gz holding one file of
// random bytes; the tool manager installs it from a catalogue entry made
// here (download, SHA-256, unpack, place, receipt), and the shell runs
//   curl -s -o A URL && openssl dgst -sha256 A && bsdtar -xf A -C D
// on the same address. Both run in a child process of their own, so both are
// measured alike through wait4: wall time and peak resident memory (the
// child's and its own children's). Five alternating rounds follow a warm-up
// round. A third figure is the presence fingerprint the tools page polls
// every second, with all 17 tools installed by us, beside its floor: one
// stat of each tool's program, in turns with it.
//
// The server runs in a process of its own, which holds the archive in
// memory, so that the measured children are forked from a process that
// never does. Everything is written into the build folder (beside this
// program) and removed on every path out of main. Each figure is printed
// beside its budget and its anchor, measured in the same run; exits 1 when one misses its budget or
// anything fails.
//
//   tool_install [--runs N]

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Sha256.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

using namespace palvex;
using namespace palvex::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileSize = std::size_t(200) << 20;
constexpr double kBudgetWallRatio = 1.2;
constexpr double kBudgetPeakMiB = 64;
constexpr double kBudgetFingerprintMs = 1.0;

// Our install, in a forked child.
ChildRun throughManager(const ExternalToolManager::Options& options) {
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    try {
      const ExternalToolManager manager(options);
      manager.install(ExternalToolID::ffmpeg);
      std::fflush(nullptr);
      ::_exit(0);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tool_install: install: %s\n", error.what());
      ::_exit(1);
    }
  }
  return finishChild(child, start, "install");
}

// The shell line, in a forked child.
ChildRun throughShell(const std::string& command) {
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return finishChild(child, start, "curl, openssl and bsdtar");
}

// A process that serves `archive` until the returned pipe is closed; its
// port is returned with its process id.
struct Server {
  pid_t pid = -1;
  int keepAlive = -1;
  std::uint16_t port = 0;
};

Server startServer(const fs::path& archive) {
  int portPipe[2];
  int alivePipe[2];
  if (::pipe(portPipe) != 0 || ::pipe(alivePipe) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    ::close(portPipe[0]);
    ::close(alivePipe[1]);
    try {
      testing::TestHTTPServer server;
      server.route("/tool.tar.gz", testing::TestHTTPServer::Reply::ok(readWholeFile(archive, kFileSize * 2)));
      const std::uint16_t port = server.port();
      (void)!::write(portPipe[1], &port, sizeof port);
      ::close(portPipe[1]);
      char byte;
      while (::read(alivePipe[0], &byte, 1) != 0) {
      }
      ::_exit(0);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tool_install: server: %s\n", error.what());
      ::_exit(1);
    }
  }
  ::close(portPipe[1]);
  ::close(alivePipe[0]);
  Server server{child, alivePipe[1], 0};
  if (::read(portPipe[0], &server.port, sizeof server.port) != sizeof server.port)
    throw std::runtime_error("the server did not start");
  ::close(portPipe[0]);
  return server;
}

void stopServer(const Server& server) {
  ::close(server.keepAlive);
  int status = 0;
  ::waitpid(server.pid, &status, 0);
}

// All 17 tools as our own installs (receipt, program, the whisper model), and
// the median time of one fingerprint.
struct Fingerprint {
  double milliseconds = 0;
  double floorMilliseconds = 0;  // one stat of each tool's program
};

Fingerprint fingerprintMilliseconds(const fs::path& root) {
  std::vector<std::string> programs;
  for (const ExternalToolDescriptor& descriptor : ExternalToolCatalog::all()) {
    const std::string tool(rawValue(descriptor.id));
    const std::string name(descriptor.executableName());
    const fs::path program = root / tool / "1.0" / name;
    programs.push_back(program.string());
    fs::create_directories(program.parent_path());
    writeFileAtomically(program, "#!/bin/sh\necho 1.0\n", WriteDurability::unsynced);
    fs::permissions(program, fs::perms(0755));
    writeFileAtomically(root / tool / "receipt.json",
                        ToolReceipt{"1.0", std::string(64, '0'), "1.0/" + name, 788000000.0}.encode(),
                        WriteDurability::unsynced);
    for (const ToolPayload& payload : descriptor.payloads) {
      fs::create_directories(root / tool / "payloads");
      writeFileAtomically(root / tool / "payloads" / payload.name, "model", WriteDurability::unsynced);
    }
  }
  ExternalToolManager::Options options;
  options.toolsRoot = FileURL::path(root.string(), true);
  const ExternalToolManager manager(options);
  const std::map<std::string, std::string> none;
  if (manager.presenceFingerprint(none).size() != 17) throw std::runtime_error("fingerprint: not all 17 tools found");
  std::vector<double> times;
  std::vector<double> floors;
  for (int i = 0; i < 1000; ++i) {
    auto start = Clock::now();
    const auto fingerprint = manager.presenceFingerprint(none);
    times.push_back(seconds(Clock::now() - start) * 1000);
    if (fingerprint.empty()) throw std::runtime_error("fingerprint: empty");
    start = Clock::now();
    int found = 0;
    struct stat info {};
    for (const std::string& program : programs) found += ::stat(program.c_str(), &info) == 0 ? 1 : 0;
    floors.push_back(seconds(Clock::now() - start) * 1000);
    if (found != 17) throw std::runtime_error("fingerprint: a program is missing");
  }
  return {upperMedian(times), upperMedian(floors)};
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

  // The install's info lines would run into the figures.
  ::setenv("PALVEX_LOG_LEVEL", "warning", 0);
  try {
    const fs::path buildFolder = fs::read_symlink("/proc/self/exe").parent_path();
    const BenchFolder work(buildFolder / ("tool-install-bench-" + std::to_string(::getpid())));
    fs::create_directories(work.path() / "source");
    // Pseudo-random bytes: gzip cannot shrink them, so the archive is as large
    // as the file.
    writeRandom(work.path() / "source/tool", kFileSize, 0700);
    const fs::path archive = work.path() / "tool.tar.gz";
    if (std::system(
            ("bsdtar -czf '" + archive.string() + "' -C '" + (work.path() / "source").string() + "' tool").c_str()) !=
        0)
      throw std::runtime_error("bsdtar could not pack the archive");
    fs::remove_all(work.path() / "source");
    const std::string digest = sha256File(archive.string());

    const Server server = startServer(archive);
    struct Stop {
      const Server& server;
      ~Stop() { stopServer(server); }
    } stop{server};
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/tool.tar.gz";

    ExternalToolDescriptor descriptor = ExternalToolCatalog::descriptor(ExternalToolID::ffmpeg);
    descriptor.downloads = {ToolDownload{
        ToolArchitecture::universal, "1.0", url, digest, ToolArchiveKind::tarGz, "tool", {}, std::nullopt}};
    ExternalToolManager::Options options;
    options.catalog = {descriptor};
    options.searchDirectories = {};
    options.toolsRoot = FileURL::path((work.path() / "Tools").string(), true);
    const fs::path downloaded = work.path() / "A";
    const fs::path unpacked = work.path() / "D";
    const std::string command = "curl -s -o '" + downloaded.string() + "' '" + url + "' && openssl dgst -sha256 '" +
                                downloaded.string() + "' && bsdtar -xf '" + downloaded.string() + "' -C '" +
                                unpacked.string() + "'";

    std::vector<double> ourWall, theirWall, ourPeak, theirPeak;
    for (int i = 0; i <= runs; ++i) {  // round 0 warms up
      fs::remove_all(options.toolsRoot.path());
      fs::remove(downloaded);
      fs::remove_all(unpacked);
      fs::create_directories(unpacked);
      // Alternate which goes first, so neither always meets a cooler cache.
      ChildRun ours, theirs;
      if (i % 2 == 0) {
        ours = throughManager(options);
        theirs = throughShell(command);
      } else {
        theirs = throughShell(command);
        ours = throughManager(options);
      }
      if (fs::file_size(options.toolsRoot.path() + "/ffmpeg/1.0/tool") != kFileSize ||
          fs::file_size(unpacked / "tool") != kFileSize)
        throw std::runtime_error("an unpacked file has the wrong size");
      if (i == 0) continue;
      ourWall.push_back(ours.seconds);
      theirWall.push_back(theirs.seconds);
      ourPeak.push_back(ours.peakMiB);
      theirPeak.push_back(theirs.peakMiB);
    }
    fs::remove_all(options.toolsRoot.path());
    fs::remove(downloaded);
    fs::remove_all(unpacked);

    const double ratio = upperMedian(ourWall) / upperMedian(theirWall);
    const double peak = *std::max_element(ourPeak.begin(), ourPeak.end());
    const Fingerprint fingerprint = fingerprintMilliseconds(work.path() / "Fingerprint");
    const double theirPeakMiB = *std::max_element(theirPeak.begin(), theirPeak.end());
    const bool wallWithin = ratio <= kBudgetWallRatio;
    const bool peakWithin = peak <= kBudgetPeakMiB;
    const bool fingerprintWithin = fingerprint.milliseconds <= kBudgetFingerprintMs;

    std::printf("tool_install: a 200 MiB tar.gz over loopback, median of %d alternating rounds after warm-up\n", runs);
    std::printf("  install: %.2f s, %.2fx the shell (budget %.2fx at most; anchor curl + openssl + bsdtar %.2f s)%s\n",
                upperMedian(ourWall), ratio, kBudgetWallRatio, upperMedian(theirWall), wallWithin ? "" : "  OVER BUDGET");
    std::printf("  install peak RSS (highest round): %.1f MiB (budget %.0f MiB; anchor curl + openssl + bsdtar %.1f "
                "MiB)%s\n",
                peak, kBudgetPeakMiB, theirPeakMiB, peakWithin ? "" : "  OVER BUDGET");
    std::printf("  presence fingerprint, 17 tools installed: %.3f ms (budget %.1f ms; anchor %.3f ms, a stat of each "
                "program)%s\n",
                fingerprint.milliseconds, kBudgetFingerprintMs, fingerprint.floorMilliseconds,
                fingerprintWithin ? "" : "  OVER BUDGET");
    return wallWithin && peakWithin && fingerprintWithin ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tool_install: %s\n", error.what());
    return 1;
  }
}
