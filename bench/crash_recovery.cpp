// Kills the built palvex program with SIGKILL in the middle of real work and
// counts what the next start leaves behind. Four kinds of work, 20 rounds each
// by default:
// - a copy that replaces a file of the same name in a favourite folder (the
//   conflict setting "replace"), sent to the running program as the module
//   sends it;
// - a folder compressed to a zip, sent the same way;
// - a zip extracted beside itself, sent the same way;
// - a batch rename of 1,000 files, run with the journal in the program's
//   container by a child of this benchmark (the batch-rename action needs its
//   window, which nothing outside the program can answer), killed the same way.
// Each kill comes at a random moment of the work (uniform over one undisturbed
// run's duration). After each, the program is started again and answers a
// request (so the start's clean-up is over), and the benchmark counts hidden
// scratch items (".palvex-tmp-", ".palvex-extract-", ".palvex-rename-"),
// hidden parked items (".palvex-replace-"), names that are missing (the copy's
// destination, the compressed folder's files, the archive, a renamed file
// under neither name) and sources that are no longer byte for byte what they
// were. The budget of each count is 0; exits 1 when one is above it.
//
//   crash_recovery [--rounds N]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchRequests.hpp"
#include "BenchSupport.hpp"
#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/core/rename/RenameJournal.hpp"
#include "palvex/core/rename/RenameTransaction.hpp"
#include "palvex/platform/ApplicationBus.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/FavoriteLocationsStore.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/ProgramBus.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using bench::makeRequest;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kRenameFiles = 1000;

struct Counts {
  int leftovers = 0;       // hidden scratch items
  int hiddenParked = 0;    // hidden parked items
  int missingNames = 0;    // names the user had that are gone
  int changedSources = 0;  // sources no longer byte for byte the same
  Counts& operator+=(const Counts& other) {
    leftovers += other.leftovers;
    hiddenParked += other.hiddenParked;
    missingNames += other.missingNames;
    changedSources += other.changedSources;
    return *this;
  }
};

// Hidden items of ours anywhere below `folder`.
void countHidden(const fs::path& folder, Counts& counts) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".palvex-replace-")) {
      ++counts.hiddenParked;
    } else if (name.starts_with(".palvex-")) {
      ++counts.leftovers;
    } else {
      continue;
    }
    std::fprintf(stderr, "crash_recovery: left behind: %s\n", entry.path().c_str());
  }
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One kind of work: what it is made from, how it is started, what is left.
struct Kind {
  std::string name;
  fs::path folder;
  std::function<void()> prepare;            // puts the files as they are before each round
  std::function<void()> start;              // starts the work
  std::function<bool()> finished;           // the work has ended (undisturbed run)
  std::function<void(Counts&)> count;       // what a killed round left
  std::function<void()> end = [] {};        // after the kill, before the restart
};

class Bench {
 public:
  Bench()
      : container_(home_.dataHome() / std::string(AppGroup::identifier)),
        environment_(testing::programEnvironment(home_, scratch_.path())) {
  }

  const testing::ScopedHome& home() const { return home_; }
  const fs::path& container() const { return container_; }
  FileURL containerURL() const { return FileURL::path(container_.string(), true); }

  void startProgram() {
    program_.reset();
    if (!testing::waitForNameOwner(ApplicationBus::busName, false)) throw std::runtime_error("the bus name stays taken");
    program_ = std::make_unique<testing::ChildProcess>(PALVEX_PROGRAM, std::vector<std::string>{"--background"},
                                                       environment_, home_.home() / "program.txt");
    if (!program_->waitForOutput("Environment ready") || !testing::waitForNameOwner(ApplicationBus::busName, true)) {
      throw std::runtime_error("the program did not start:\n" + program_->output());
    }
    // The inbox is held until the start has cleaned up: a result means it has.
    const UUID probe = send(makeRequest("test.withoutExecutor", PalvexContext::finderBackground(
                                                                    FileURL::path(home_.home().string(), true))));
    if (!testing::waitUntil([&] { return fs::exists(resultFile(probe)); }, 60s)) {
      throw std::runtime_error("the program answered no request after its start");
    }
  }

  void killProgram() {
    ::kill(program_->pid(), SIGKILL);
    program_->waitForExit();
  }

  void stopProgram() {
    if (program_) program_->terminate();
    program_.reset();
  }

  // Writes the request to the queue and wakes the program with its URL.
  UUID send(const ActionRequest& request) {
    last_ = request.id;
    RequestQueue(containerURL()).enqueue(request);
    RemoteApplication().open({IPCContracts::requestURL(request.id)}, 10s);
    return request.id;
  }

  fs::path resultFile(const UUID& id) const { return container_ / "results" / (id.string() + ".json"); }
  // The result of the request sent last is stored.
  bool lastFinished() const { return fs::exists(resultFile(last_)); }

 private:
  testing::ScopedHome home_;
  testing::TempDir scratch_;
  fs::path container_;
  std::map<std::string, std::string> environment_;
  std::unique_ptr<testing::ChildProcess> program_;
  UUID last_;
};

// Same names, sizes and bytes of every file below each folder.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = contents(entry.path());
  }
  return files;
}

void runShell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  const int rounds = bench::optionValue(argc, argv, "--rounds", 20);
  try {
    testing::useProgramBus(PALVEX_TEST_SERVICES_DIR);
    Bench bench;
    const fs::path root = bench.home().home() / "work";

    // Copies replace without asking; the destination is a favourite.
    const fs::path copySource = root / "copy" / "source";
    const fs::path copyDestination = root / "copy" / "destination";
    fs::create_directories(copySource);
    fs::create_directories(copyDestination);
    bench::writeRandom(copySource / "film.bin", 768u << 20, 0644);
    const std::string copyBytes = contents(copySource / "film.bin");
    UUID favourite;
    {
      auto publisher = std::make_shared<ConfigurationPublisher>();
      SettingsStore settings(bench.containerURL(), publisher, std::make_shared<InMemoryLoginItem>());
      settings.update([](AppSettings& value) { value.conflictPolicy = ConflictPolicy::replace; });
      FavoriteLocationsStore favourites(bench.containerURL(), publisher);
      favourites.add(FileURL::path(copyDestination.string(), true));
      for (const auto& location : favourites.locations()) {
        if (location.fallbackPath == copyDestination.string()) favourite = location.id;
      }
    }
    // A folder to compress and an archive to extract.
    const fs::path packFolder = root / "compress" / "Photos";
    fs::create_directories(packFolder);
    for (int i = 0; i < 4; ++i) bench::writeRandom(packFolder / ("part-" + std::to_string(i) + ".bin"), 96u << 20, 0644);
    const auto packBytes = snapshot(packFolder);
    const fs::path extractFolder = root / "extract";
    fs::create_directories(extractFolder / "make" / "Data");
    for (int i = 0; i < 3; ++i) {
      bench::writeRandom(extractFolder / "make" / "Data" / ("part-" + std::to_string(i) + ".bin"), 128u << 20, 0644);
    }
    runShell("cd '" + (extractFolder / "make").string() + "' && zip -q -1 -r ../Data.zip Data");
    fs::remove_all(extractFolder / "make");
    const fs::path archive = extractFolder / "Data.zip";
    const std::string archiveBytes = contents(archive);
    const fs::path renameFolder = root / "rename";
    fs::create_directories(renameFolder);
    std::vector<RenameTransaction::Step> renameSteps;
    for (std::size_t i = 0; i < kRenameFiles; ++i) {
      char from[32], to[32];
      std::snprintf(from, sizeof from, "IMG_%04zu.JPG", i);
      std::snprintf(to, sizeof to, "Holiday %04zu.jpg", i);
      std::ofstream(renameFolder / from) << from;
      renameSteps.push_back({FileURL::path((renameFolder / from).string()), FileURL::path((renameFolder / to).string())});
    }
    const RenameTransaction renames(renameSteps);
    pid_t renamer = -1;

    std::vector<Kind> kinds;
    kinds.push_back(Kind{
        "copy with replace",
        root / "copy",
        [&] {
          for (const auto& entry : fs::directory_iterator(copyDestination)) fs::remove_all(entry.path());
          std::ofstream(copyDestination / "film.bin") << "the old film";
        },
        [&] {
          bench.send(makeRequest("file.copyTo",
                                 PalvexContext::files({FileURL::path((copySource / "film.bin").string())},
                                                      FileKind::generic, SelectionMode::single),
                                 InvocationParameter::location(favourite)));
        },
        [&] { return bench.lastFinished(); },
        [&](Counts& counts) {
          // The name holds the old file or the whole new one.
          const std::string now = contents(copyDestination / "film.bin");
          if (!fs::exists(copyDestination / "film.bin") || (now != "the old film" && now != copyBytes)) {
            ++counts.missingNames;
          }
          if (contents(copySource / "film.bin") != copyBytes) ++counts.changedSources;
        },
    });
    kinds.push_back(Kind{
        "folder compression",
        root / "compress",
        [&] {
          std::error_code ignored;
          fs::remove(root / "compress" / "Photos.zip", ignored);
        },
        [&] {
          bench.send(makeRequest("file.compress", PalvexContext::folder(FileURL::path(packFolder.string(), true)),
                                 InvocationParameter::option("zip")));
        },
        [&] { return bench.lastFinished(); },
        [&](Counts& counts) {
          const auto now = snapshot(packFolder);
          for (const auto& [name, bytes] : packBytes) {
            if (!now.contains(name)) {
              ++counts.missingNames;
            } else if (now.at(name) != bytes) {
              ++counts.changedSources;
            }
          }
        },
    });
    kinds.push_back(Kind{
        "extraction",
        extractFolder,
        [&] {
          for (const auto& entry : fs::directory_iterator(extractFolder)) {
            if (entry.path() != archive) fs::remove_all(entry.path());
          }
        },
        [&] {
          bench.send(makeRequest("archive.extractHere",
                                 PalvexContext::files({FileURL::path(archive.string())}, FileKind::archive,
                                                      SelectionMode::single)));
        },
        [&] { return bench.lastFinished(); },
        [&](Counts& counts) {
          if (!fs::exists(archive)) {
            ++counts.missingNames;
          } else if (contents(archive) != archiveBytes) {
            ++counts.changedSources;
          }
        },
    });
    kinds.push_back(Kind{
        "batch rename of 1,000 files",
        renameFolder,
        [&] {
          // Back to the old names if a round completed the batch.
          if (fs::exists(renameFolder / "Holiday 0000.jpg")) renames.inverse().execute();
        },
        [&] {
          renamer = ::fork();
          if (renamer == 0) {
            renames.execute(defaultRenameFileOperations(), RenameJournal::inContainer(bench.containerURL()));
            ::_exit(0);
          }
        },
        [&] {
          int status = 0;
          if (renamer > 0 && ::waitpid(renamer, &status, WNOHANG) == renamer) renamer = -1;
          return renamer < 0;
        },
        [&](Counts& counts) {
          for (const auto& step : renameSteps) {
            if (!fs::exists(step.source.path()) && !fs::exists(step.destination.path())) ++counts.missingNames;
          }
          const auto names = testing::namesIn(renameFolder);
          // All old names or all new ones: a batch is a unit, so a file under
          // the name of the other half counts as a name missing.
          const bool old = names.contains("IMG_0000.JPG");
          for (const auto& step : renameSteps) {
            if (fs::exists((old ? step.source : step.destination).path()) == false) {
              ++counts.missingNames;
              break;
            }
          }
        },
        [&] {
          if (renamer < 0) return;  // ended and waited for already
          ::kill(renamer, SIGKILL);
          int status = 0;
          ::waitpid(renamer, &status, 0);
          renamer = -1;
        },
    });

    bench.startProgram();
    std::mt19937 random(20261217);
    std::printf("crash_recovery: %d SIGKILL rounds of each kind at a random moment of the work, a start after each\n",
                rounds);
    bool within = true;
    for (Kind& kind : kinds) {
      // One undisturbed run gives the span the kills are spread over.
      kind.prepare();
      const auto begin = Clock::now();
      kind.start();
      if (!testing::waitUntil(kind.finished, 300s)) throw std::runtime_error(kind.name + " did not finish");
      const auto span = Clock::now() - begin;
      const bool inProgram = !kind.name.starts_with("batch");
      if (inProgram) kind.end = [&bench] { bench.killProgram(); };
      Counts total;
      int duringWork = 0;
      for (int round = 0; round < rounds; ++round) {
        kind.prepare();
        std::uniform_real_distribution<double> at(0.05, 0.95);
        const auto delay = std::chrono::duration_cast<Clock::duration>(span * at(random));
        const auto started = Clock::now();
        kind.start();
        std::this_thread::sleep_until(started + delay);
        if (!kind.finished()) ++duringWork;
        kind.end();
        // For the batch, run beside the program, the program's next start
        // is what recovers it.
        if (!inProgram) bench.killProgram();
        bench.startProgram();
        Counts counts;
        countHidden(kind.folder, counts);
        kind.count(counts);
        total += counts;
      }
      const bool clean = total.leftovers == 0 && total.hiddenParked == 0 && total.missingNames == 0 &&
                         total.changedSources == 0;
      within = within && clean;
      std::printf("  %s (one run %.0f ms; %d of %d kills during the work): leftovers %d, hidden parked %d, missing "
                  "names %d, changed sources %d (budget 0 each; anchor before the start swept: leftovers after "
                  "nearly every kill)%s\n",
                  kind.name.c_str(), bench::milliseconds(span), duringWork, rounds, total.leftovers,
                  total.hiddenParked, total.missingNames, total.changedSources, clean ? "" : "  OVER BUDGET");
    }
    bench.stopProgram();
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "crash_recovery: %s\n", error.what());
    return 1;
  }
}
