// The memory of the running palvex program over a day's worth of actions. The
// program starts in the background on a session bus and an X server (Xvfb)
// of this benchmark's own, with a private home, and is handed requests as the
// file-manager module hands them: written to the queue, woken with the
// request's URL. Each round (10 by default) runs six actions one after the
// other, each until its result is stored:
// - a resize of twelve 12-megapixel photos to half their size;
// - a resize of one of them;
// - the compression of a 3 s video clip with sound;
// - the text recognition of a page (its result window is closed with Return,
//   as a user closes it);
// - a PDF made of three of the photos;
// - a merge of two PDFs.
// All of it is made at run time by ffmpeg and tesseract. Then the program is
// left alone for 60 s. Prints the program's resident size after 5 s of
// idling at the start, its peak over the actions (VmHWM) and its resident
// size after the idle minute, with its threads and its anonymous memory.
// Budget: after the idle minute within 40 MB of the resident size at the
// start. Exits 1 when an action fails or the figure misses its budget.
//
//   day_of_use [--rounds N] [--idle SECONDS]

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchRequests.hpp"
#include "BenchSupport.hpp"
#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/platform/ApplicationBus.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/ProgramBus.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using bench::makeRequest;

namespace {

constexpr double kGrowthBudgetMegabytes = 40;
constexpr int kPhotos = 12;

void runShell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// One "Key:   value kB" line of a /proc file, in MB; a count for lines
// without a unit.
double procField(pid_t pid, const char* file, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (!line.starts_with(prefix)) continue;
    const double value = std::strtod(line.c_str() + prefix.size(), nullptr);
    return line.ends_with("kB") ? value / 1024.0 : value;
  }
  throw std::runtime_error(std::string("no ") + key + " in /proc/" + std::to_string(pid) + "/" + file);
}

struct Memory {
  double resident = 0;   // VmRSS, MB
  double peak = 0;       // VmHWM, MB
  double anonymous = 0;  // MB
  double threads = 0;
};

Memory memoryOf(pid_t pid) {
  return Memory{procField(pid, "status", "VmRSS"), procField(pid, "status", "VmHWM"),
                procField(pid, "smaps_rollup", "Anonymous"), procField(pid, "status", "Threads")};
}

// The one file an action made.
FileURL madeFile(const ActionResult& result) {
  if (result.outputURLs.size() != 1) throw std::runtime_error("an action made no file or several");
  return result.outputURLs.front();
}

std::vector<FileURL> urls(const std::vector<fs::path>& paths) {
  std::vector<FileURL> list;
  for (const auto& path : paths) list.push_back(FileURL::path(path.string()));
  return list;
}

// An X server of the run's own on a display it picks itself: the result
// window of the text recognition needs one to be closed from outside.
class XServer {
 public:
  explicit XServer(const fs::path& folder)
      : server_("/usr/bin/Xvfb", {"-displayfd", "2", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
                folder / "xvfb.txt") {
    // -displayfd writes the number it took, on a line of its own.
    if (!testing::waitUntil([&] { return number().has_value(); }, 30s)) {
      throw std::runtime_error("Xvfb did not start:\n" + server_.output());
    }
    display_ = ":" + std::to_string(*number());
  }
  ~XServer() { server_.terminate(); }

  const std::string& display() const { return display_; }

 private:
  std::optional<int> number() const {
    std::istringstream lines(server_.output());
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return std::stoi(line);
    }
    return std::nullopt;
  }

  testing::ChildProcess server_;
  std::string display_;
};

class Bench {
 public:
  Bench()
      : container_(home_.dataHome() / std::string(AppGroup::identifier)),
        xserver_(scratch_.path()),
        environment_(testing::programEnvironment(home_, scratch_.path())) {
    environment_["DISPLAY"] = xserver_.display();
    environment_["QT_QPA_PLATFORM"] = "xcb";
  }

  const testing::ScopedHome& home() const { return home_; }
  FileURL containerURL() const { return FileURL::path(container_.string(), true); }
  pid_t pid() const { return program_->pid(); }

  void startProgram() {
    program_ = std::make_unique<testing::ChildProcess>(PALVEX_PROGRAM, std::vector<std::string>{"--background"},
                                                       environment_, home_.home() / "program.txt");
    if (!program_->waitForOutput("Environment ready") || !testing::waitForNameOwner(ApplicationBus::busName, true)) {
      throw std::runtime_error("the program did not start:\n" + program_->output());
    }
  }

  void stopProgram() {
    if (program_) program_->terminate();
    program_.reset();
  }

  // Writes the request to the queue, wakes the program with its URL and
  // waits for its result; `whileWaiting` runs until the result is there.
  // Throws when it does not come or reports a failure.
  ActionResult run(const ActionRequest& request, const std::function<void()>& whileWaiting = {}) {
    RequestQueue(containerURL()).enqueue(request);
    RemoteApplication().open({IPCContracts::requestURL(request.id)}, 10s);
    const fs::path result = container_ / "results" / (request.id.string() + ".json");
    const bool stored = testing::waitUntil(
        [&] {
          if (whileWaiting) whileWaiting();
          return fs::exists(result);
        },
        300s);
    if (!stored) throw std::runtime_error(request.actionID.rawValue() + " stored no result");
    std::ifstream in(result, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ActionResult decoded = decodeResult(bytes);
    if (!decoded.isCompleteSuccess()) {
      throw std::runtime_error(request.actionID.rawValue() + " failed: " + bytes);
    }
    return decoded;
  }

  // Closes the visible window whose title holds `name` with Return; true
  // when there was one.
  bool closeWindow(const std::string& name) const {
    const std::string prefix = "DISPLAY=" + xserver_.display() + " xdotool ";
    FILE* search = ::popen((prefix + "search --onlyvisible --name '" + name + "' 2>/dev/null").c_str(), "r");
    if (!search) return false;
    char line[64] = {};
    const bool found = std::fgets(line, sizeof line, search) != nullptr;
    ::pclose(search);
    if (!found) return false;
    const std::string window = std::to_string(std::strtoul(line, nullptr, 10));
    return std::system(
               (prefix + "windowfocus --sync " + window + " key --window " + window + " Return 2>/dev/null").c_str()) ==
           0;
  }

 private:
  testing::ScopedHome home_;
  testing::TempDir scratch_;
  fs::path container_;
  XServer xserver_;
  std::map<std::string, std::string> environment_;
  std::unique_ptr<testing::ChildProcess> program_;
};

void printMemory(const char* name, const Memory& memory) {
  std::printf("  %s: resident %.1f MB, anonymous %.1f MB, %d threads\n", name, memory.resident, memory.anonymous,
              static_cast<int>(memory.threads));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = bench::optionValue(argc, argv, "--rounds", 9);
  const int idleSeconds = bench::optionValue(argc, argv, "--idle", 60);
  try {
    testing::useProgramBus(PALVEX_TEST_SERVICES_DIR);
    Bench bench;
    const fs::path work = bench.home().home() / "work";
    fs::create_directories(work);

    // New files beside their sources, numbered when a name is taken: no
    // question stops a round.
    {
      auto publisher = std::make_shared<ConfigurationPublisher>();
      SettingsStore settings(bench.containerURL(), publisher, std::make_shared<InMemoryLoginItem>());
      settings.update([](AppSettings& value) {
        value.conflictPolicy = ConflictPolicy::keepBoth;
        value.outputPolicy = OutputPolicy::keepBoth;
      });
    }

    // The photos, the clip, the page and the PDFs.
    const std::string ffmpeg = "ffmpeg -loglevel error -y ";
    runShell(ffmpeg + "-f lavfi -i testsrc2=size=4000x3000:rate=1 -frames:v " + std::to_string(kPhotos) + " -q:v 3 '" +
             (work / "photo-%02d.jpg").string() + "'");
    std::vector<fs::path> photos;
    for (int i = 1; i <= kPhotos; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "photo-%02d.jpg", i);
      photos.push_back(work / name);
    }
    const fs::path clip = work / "clip.mp4";
    runShell(ffmpeg +
             "-f lavfi -i testsrc2=size=640x360:rate=30 -f lavfi -i sine=frequency=440 -t 3 "
             "-c:v libx264 -pix_fmt yuv420p -c:a aac '" +
             clip.string() + "'");
    const fs::path page = work / "page.png";
    runShell("vips text '" + (work / "text.v").string() +
             "' 'The quick brown fox jumps over the lazy dog.\nA second line of plain text to read.' --width 1600 "
             "--dpi 300 --font 'DejaVu Sans 11' && vips invert '" +
             (work / "text.v").string() + "' '" + page.string() + "'");

    // The PDFs the round made, for the merge.
    std::array<FileURL, 2> pdfs;
    const auto photoKind = [&](const std::vector<fs::path>& paths) {
      return PalvexContext::files(urls(paths), FileKind::image,
                                  paths.size() == 1 ? SelectionMode::single : SelectionMode::multiple);
    };
    std::vector<std::pair<std::string, std::function<void()>>> actions{
        {"resize of 12 photos",
         [&] { bench.run(makeRequest("image.batchResize", photoKind(photos), InvocationParameter::option("p50"))); }},
        {"resize of a photo",
         [&] {
           bench.run(makeRequest("image.resize", photoKind({photos.front()}), InvocationParameter::option("w1920")));
         }},
        {"video compression",
         [&] {
           bench.run(makeRequest("video.compress",
                                 PalvexContext::files(urls({clip}), FileKind::video, SelectionMode::single)));
         }},
        {"text recognition",
         [&] {
           bench.run(makeRequest("image.ocr", photoKind({page})), [&] { bench.closeWindow(page.filename().string()); });
         }},
        {"PDF of 3 photos",
         [&] {
           pdfs[0] = madeFile(bench.run(makeRequest("image.toPDF", photoKind({photos[0], photos[1], photos[2]}))));
         }},
        {"PDF of the page", [&] { pdfs[1] = madeFile(bench.run(makeRequest("image.toPDF", photoKind({page})))); }},
        {"merge of the 2 PDFs",
         [&] {
           bench.run(makeRequest("pdf.merge",
                                 PalvexContext::files({pdfs[0], pdfs[1]}, FileKind::pdf, SelectionMode::multiple)));
         }},
    };

    bench.startProgram();
    std::this_thread::sleep_for(5s);
    const Memory start = memoryOf(bench.pid());

    std::map<std::string, double> seconds;
    for (int round = 0; round < rounds; ++round) {
      for (const auto& [name, action] : actions) {
        const auto begin = std::chrono::steady_clock::now();
        action();
        seconds[name] += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      }
    }
    const Memory busy = memoryOf(bench.pid());
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const Memory idle = memoryOf(bench.pid());
    bench.stopProgram();

    const double budget = start.resident + kGrowthBudgetMegabytes;
    const bool within = idle.resident <= budget;
    std::printf("day_of_use: %d actions (%d rounds of %zu), then %d s idle, private bus, home and display\n",
                rounds * static_cast<int>(actions.size()), rounds, actions.size(), idleSeconds);
    for (const auto& [name, action] : actions) {
      std::printf("  %s: %.2f s a round on average\n", name.c_str(), seconds[name] / rounds);
    }
    printMemory("at start, after 5 s idle", start);
    printMemory("after the last action", busy);
    printMemory("after the idle time", idle);
    std::printf("  resident at start: %.1f MB (no budget; anchor: a new user's first run, 86 MB)\n", start.resident);
    std::printf("  peak over the actions (VmHWM): %.1f MB (no budget; anchor: resident at start %.1f MB)\n", idle.peak,
                start.resident);
    std::printf(
        "  resident after %d s idle: %.1f MB (budget %.1f MB, start + %.0f; anchor: resident at start %.1f "
        "MB)%s\n",
        idleSeconds, idle.resident, budget, kGrowthBudgetMegabytes, start.resident, within ? "" : "  OVER BUDGET");
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "day_of_use: %s\n", error.what());
    return 1;
  }
}
