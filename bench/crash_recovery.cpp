// Kills the built palvex program with SIGKILL in the middle of real work and
// counts what the next start leaves behind. These kinds of work, 20 rounds each
// by default:
// - a copy that replaces a file of the same name in a favourite folder (the
//   conflict setting "replace"), sent to the running program as the module
//   sends it;
// - a folder compressed to a zip, sent the same way;
// - a zip extracted beside itself, sent the same way;
// - a batch rename of 1,000 files, run with the journal in the program's
//   container by a child of this benchmark (the batch-rename action needs its
//   window, which nothing outside the program can answer), killed the same way;
// - a 7z archive extracted beside itself by 7zz, sent the same way;
// - a video compressed by ffmpeg, sent the same way;
// - a document converted to PDF by the office suite, sent the same way;
// - two PDFs compressed by Ghostscript, sent the same way;
// - a batch exchanging the names of 10,000 files in pairs, run the same way
//   and killed, whose roll-back at the program's next start is killed too;
//   then the program starts once more (see rollBackKilledTwice).
// Each kill comes at a random moment of the work (uniform over one undisturbed
// run's duration). After each, the program is started again and answers a
// request (so the start's clean-up is over), and the benchmark counts hidden
// scratch items (".palvex-tmp-", ".palvex-extract-", ".palvex-rename-"),
// hidden parked items (".palvex-replace-"), names that are missing (the copy's
// destination, the compressed folder's files, the archive, a renamed file
// under neither name), sources that are no longer byte for byte what they
// were, items left in the program's temporary folder ($TMPDIR: our scratch
// folders and the tools' own temporaries; not the scratch folders of the
// restarted program's own runs, such as its start's version asks of the
// tools, which are waited for) and, for the work of outside tools,
// tool processes of the program (the tools, what they started, and their
// guards) still running a second after the kill (which are then killed, so
// the next round runs alone). The budget of each count is 0; exits 1 when one
// is above it.
//
// Two more kinds kill overwrite-mode picture actions between the two steps of
// their replace (the output has taken the picture's name; the picture is not
// in the Trash yet): a compression and a crop over the picture, each run by a
// child of this benchmark (the crop needs its window, which the child
// answers) whose replace step runs a hook that kills it there (SIGKILL).
// After each, the program is started again, and the benchmark counts names
// left empty, originals lost (neither under the name nor in the Trash as the
// item of that name) and leftovers (hidden items beside the picture, Trash
// records without their item, and claims of Trash records).
//
//   crash_recovery [--rounds N] [--only TEXT]...
//
// --only runs the kinds whose name holds one of the TEXTs, and no other.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchRequests.hpp"
#include "BenchSupport.hpp"
#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/executors/images/CropExecutor.hpp"
#include "palvex/executors/images/ImageExecutor.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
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
  int toolsRunning = 0;    // tool processes of the program still running a second after the kill
  int temporaries = 0;     // items left in the program's temporary folder
  Counts& operator+=(const Counts& other) {
    temporaries += other.temporaries;
    leftovers += other.leftovers;
    hiddenParked += other.hiddenParked;
    missingNames += other.missingNames;
    changedSources += other.changedSources;
    toolsRunning += other.toolsRunning;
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

// What `folder` holds.
std::vector<fs::path> entriesOf(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) entries.push_back(entry.path());
  return entries;
}

// Of `items` (listed before this call), those that a run of the program now
// running holds: scratch folders whose lock is taken (a flock of their device
// and inode in /proc/locks) and folders still to be locked (".new"). A
// scratch folder is locked before it takes its name and removed before its
// lock goes, so a listed item that is neither held nor gone belongs to no
// living run. The start looks for the tools and asks each for its version,
// each ask in a scratch folder of its own: those are not what a killed run
// left.
std::set<fs::path> heldByLiveRuns(const std::vector<fs::path>& items) {
  std::set<std::pair<dev_t, ino_t>> locked;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" FLOCK ") == std::string::npos) continue;
    // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:10961298 0 EOF" ("1: -> FLOCK ..." for a waiter).
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      unsigned major = 0, minor = 0;
      unsigned long inode = 0;
      char end = 0;
      if (std::sscanf(word.c_str(), "%x:%x:%lu%c", &major, &minor, &inode, &end) == 3) {
        locked.emplace(makedev(major, minor), static_cast<ino_t>(inode));
        break;
      }
    }
  }
  std::set<fs::path> held;
  for (const fs::path& item : items) {
    struct stat info {};
    if (item.filename().string().ends_with(".new") ||
        (::lstat(item.c_str(), &info) == 0 && locked.contains({info.st_dev, info.st_ino}))) {
      held.insert(item);
    }
  }
  return held;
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
  std::function<void()> report = [] {};     // prints figures of its own after the kind's line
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

  const fs::path& temporaryFolder() const { return scratch_.path(); }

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

// --- Overwrite-mode replaces killed between their two steps ---

// What a killed replace left after the next start.
struct ReplaceCounts {
  int emptyNames = 0;      // the picture's name holds nothing
  int lostOriginals = 0;   // the original is neither under its name nor in the Trash as the item of that name
  int leftovers = 0;       // hidden items beside the picture, Trash records without their item, claims
  int killedBetween = 0;   // children that died at the hook (the rest ended otherwise)
};

// A crop window that answers with the picture's left half, kept over it.
class HalfCropPanels final : public HostPanels {
 public:
  bool confirm(const std::string&, const std::string&, const std::string&, bool, std::stop_token) override {
    return false;
  }
  std::optional<CropDecision> promptCrop(const FileURL&, const Picture& picture, std::stop_token) override {
    return CropDecision::overwrite({0, 0, std::floor(picture.width / 2.0), double(picture.height)});
  }
  void offerUndo(const std::string&, std::int64_t, UndoAction) override {}
};

// Child: runs one overwrite-mode action over `photo` with the real Trash; the
// replace's hook kills the process between its two steps.
[[noreturn]] void runKilledReplace(const std::string& action, const fs::path& photo) {
  OutputPlacement::setBetweenReplaceStepsHook([] { ::raise(SIGKILL); });
  try {
    testing::TestContext doubles;
    ExecutionContext context = doubles.context(ConflictPolicy::keepBoth, OutputPolicy::overwrite);
    context.trash = trashItem;
    context.tools.tools[ExternalToolID::mozjpeg] =
        InstalledTool{"/usr/bin/cjpeg", std::nullopt, ExternalToolSource::custom, {}};
    context.tools.tools[ExternalToolID::jpegoptim] =
        InstalledTool{"/usr/bin/jpegoptim", std::nullopt, ExternalToolSource::custom, {}};
    ActionRequest request;
    request.id = UUID::random();
    request.actionID = ActionID(action);
    request.context = PalvexContext::files({FileURL::path(photo.string())}, FileKind::image, SelectionMode::single);
    if (action == "image.crop") {
      context.panels = std::make_shared<HalfCropPanels>();
      CropExecutor().execute(request, context, {});
    } else {
      ImageExecutor(ActionID(action), ImageExecutor::Kind::compress).execute(request, context, {});
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "crash_recovery: %s: %s\n", action.c_str(), error.what());
  }
  ::_exit(3);  // not killed at the hook
}

// Counts what a killed replace of `photo` (whose bytes were `original`) left
// once the program has started again.
void countReplace(const fs::path& photo, const std::string& original, const fs::path& trash, ReplaceCounts& counts) {
  if (!fs::exists(photo)) ++counts.emptyNames;
  bool kept = fs::exists(photo) && contents(photo) == original;
  const Trash home(trash);
  for (const auto& entry : fs::directory_iterator(trash / "files")) {
    if (contents(entry.path()) == original && home.originalLocation(entry.path()) == photo) kept = true;
  }
  if (!kept) ++counts.lostOriginals;
  for (const auto& entry : fs::directory_iterator(photo.parent_path())) {
    if (!entry.path().filename().string().starts_with(".")) continue;
    std::fprintf(stderr, "crash_recovery: left behind: %s\n", entry.path().c_str());
    ++counts.leftovers;
  }
  for (const auto& entry : fs::directory_iterator(trash / "info")) {
    const std::string name = entry.path().filename().string();
    const bool record = name.ends_with(".trashinfo");
    if (record && fs::exists(trash / "files" / name.substr(0, name.size() - std::string(".trashinfo").size()))) {
      continue;
    }
    std::fprintf(stderr, "crash_recovery: left in the Trash: %s\n", entry.path().c_str());
    ++counts.leftovers;
  }
}

// `rounds` kills of one overwrite-mode action between the two steps of its
// replace, each followed by a start of the program; prints the line and
// answers whether every count is within its budget (0).
bool killReplaces(Bench& bench, const std::string& what, const std::string& action, const fs::path& folder,
                  int rounds) {
  const fs::path photo = folder / "photo.jpg";
  const fs::path trash = bench.home().dataHome() / "Trash";
  fs::create_directories(folder);
  // A photo of noise stored at high quality: compression always makes it smaller.
  runShell("vips gaussnoise '" + (folder / "noise.v").string() + "' 1600 1200 && vips copy '" +
           (folder / "noise.v").string() + "' '" + (folder / "made.jpg").string() + "[Q=98]'");
  fs::remove(folder / "noise.v");
  const std::string original = contents(folder / "made.jpg");
  ReplaceCounts total;
  for (int round = 0; round < rounds; ++round) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path() != folder / "made.jpg") fs::remove_all(entry.path());
    }
    fs::remove_all(trash);
    fs::copy_file(folder / "made.jpg", photo);
    const pid_t child = ::fork();
    if (child == 0) runKilledReplace(action, photo);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++total.killedBetween;
    bench.killProgram();
    bench.startProgram();
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    countReplace(photo, original, trash, total);
  }
  const bool clean = total.emptyNames == 0 && total.lostOriginals == 0 && total.leftovers == 0 &&
                     total.killedBetween == rounds;
  std::printf("  %s (%d of %d kills between the two steps of the replace): names left empty %d, originals lost %d, "
              "leftovers %d (budget 0 each; anchor with the original trashed before the output moved in: the "
              "name empty after every kill)%s\n",
              what.c_str(), total.killedBetween, rounds, total.emptyNames, total.lostOriginals, total.leftovers,
              clean ? "" : "  OVER BUDGET");
  return clean;
}

// What a file of /proc holds; empty once the process has gone.
std::string procFile(const fs::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t count;
  while ((count = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(count));
  ::close(fd);
  return text;
}

// Processes of the outside tools (those named in `only`, when given, each
// with its line break) that work for the program of this benchmark
// (their environment holds its home) and have not ended: 7zz, ffmpeg, the
// PDF helper, Ghostscript, the office suite's launcher and its worker, and
// the guards they run under.
std::vector<pid_t> runningTools(const fs::path& home, const std::set<std::string>& only = {}) {
  const std::string marker = std::string(1, '\0') + "HOME=" + home.string() + '\0';
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = procFile(entry.path() / "comm");
    static const std::set<std::string> tools = {"7zz\n",    "ffmpeg\n",      "palvex-pdf\n",      "gs\n",
                                                "oosplash\n", "soffice.bin\n", "palvex-tool-gua\n"};
    if (!tools.contains(command) || (!only.empty() && !only.contains(command))) continue;
    const std::string stat = procFile(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    if ((std::string(1, '\0') + procFile(entry.path() / "environ")).find(marker) == std::string::npos) continue;
    found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// What a kind whose work runs in an outside tool watches: that the tool did
// the undisturbed run, whether it ran at each kill and how many tool
// processes were still there a second after it.
struct ToolWatch {
  std::string tool;
  fs::path home;
  std::set<std::string> commands = {};  // what counts as the tool at work (runningTools' `only`)
  bool warmed = false;
  bool calibrated = false;
  bool seen = false;
  int killsWhileRunning = 0;
  int kills = 0;
  int left = 0;
};

// A kind of work sent to the program as the module sends it, whose work is
// done by an outside tool. `finished` is asked over the undisturbed run (the
// tool must show up during it) and once right before each kill; `end` runs
// after the kill, counts the tool processes left and kills them so that the
// next round runs alone.
Kind toolKind(std::string name, fs::path folder, const std::shared_ptr<ToolWatch>& watch,
              std::function<void()> prepare, std::function<void()> start, std::function<bool()> finished,
              std::function<void(Counts&)> count) {
  // The first run (the tools' first start, a cold archive) is slower than
  // the rest: it is run once before the undisturbed run that times the work.
  auto warmedPrepare = [watch, prepare, start, finished] {
    prepare();
    if (std::exchange(watch->warmed, true)) return;
    start();
    if (!testing::waitUntil(finished, 300s)) throw std::runtime_error("the work did not finish");
    prepare();
  };
  return Kind{
      std::move(name),
      std::move(folder),
      std::move(warmedPrepare),
      std::move(start),
      [watch, finished = std::move(finished)] {
        const bool running = !runningTools(watch->home, watch->commands).empty();
        const bool done = finished();
        if (watch->calibrated) {
          ++watch->kills;
          if (running) ++watch->killsWhileRunning;
          return done;
        }
        watch->seen = watch->seen || running;
        if (done) {
          if (!watch->seen) throw std::runtime_error("the work did not run through " + watch->tool);
          watch->calibrated = true;
        }
        return done;
      },
      [watch, count = std::move(count)](Counts& counts) {
        counts.toolsRunning += std::exchange(watch->left, 0);
        count(counts);
      },
      [watch] {
        std::this_thread::sleep_for(1s);
        for (const pid_t pid : runningTools(watch->home)) {
          ++watch->left;
          std::fprintf(stderr, "crash_recovery: %s still running after the kill (pid %d)\n", watch->tool.c_str(),
                       static_cast<int>(pid));
          ::kill(pid, SIGKILL);
        }
      },
      [watch] {
        std::printf("    %s was running at %d of %d kills\n", watch->tool.c_str(), watch->killsWhileRunning,
                    watch->kills);
      },
  };
}

// Counts `source` missing, or changed from what it holds now.
std::function<void(Counts&)> unchangedSource(const fs::path& source) {
  return [source, bytes = std::make_shared<const std::string>(contents(source))](Counts& counts) {
    if (!fs::exists(source)) {
      ++counts.missingNames;
    } else if (contents(source) != *bytes) {
      ++counts.changedSources;
    }
  };
}

// Every file of `folder` but `kept` removed.
void removeAllBut(const fs::path& folder, const fs::path& kept) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path() != kept) fs::remove_all(entry.path());
  }
}

// A 7z archive of about 60 MB of text extracted beside itself: 7zz's work.
Kind sevenZipExtraction(Bench& bench, const fs::path& root, const std::shared_ptr<ToolWatch>& watch) {
  const fs::path folder = root / "extract-7z";
  fs::create_directories(folder / "make" / "Texts");
  runShell("head -c 45000000 /dev/urandom | base64 -w 76 > '" + (folder / "make" / "Texts" / "notes.txt").string() +
           "' && cd '" + (folder / "make").string() + "' && 7zz a -bd -bso0 -mx1 ../Texts.7z Texts");
  fs::remove_all(folder / "make");
  const fs::path archive = folder / "Texts.7z";
  watch->tool = "7zz";
  return toolKind(
      "7z extraction", folder, watch, [folder, archive] { removeAllBut(folder, archive); },
      [&bench, archive] {
        bench.send(makeRequest("archive.extractHere", PalvexContext::files({FileURL::path(archive.string())},
                                                                           FileKind::archive, SelectionMode::single)));
      },
      [&bench] { return bench.lastFinished(); },
      unchangedSource(archive));
}

// A 4 s clip of 480x270 with sound compressed beside itself: ffmpeg's work.
Kind videoCompression(Bench& bench, const fs::path& root, const std::shared_ptr<ToolWatch>& watch) {
  const fs::path folder = root / "video";
  fs::create_directories(folder);
  const fs::path clip = folder / "clip.mp4";
  // The compressed copy goes beside the clip without a question.
  {
    auto publisher = std::make_shared<ConfigurationPublisher>();
    SettingsStore settings(bench.containerURL(), publisher, std::make_shared<InMemoryLoginItem>());
    settings.update([](AppSettings& value) { value.outputPolicy = OutputPolicy::keepBoth; });
  }
  runShell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=480x270:rate=25 -f lavfi -i sine=frequency=440 "
           "-t 4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" +
           clip.string() + "'");
  watch->tool = "ffmpeg";
  return toolKind(
      "video compression", folder, watch, [folder, clip] { removeAllBut(folder, clip); },
      [&bench, clip] {
        bench.send(makeRequest("video.compress", PalvexContext::files({FileURL::path(clip.string())}, FileKind::video,
                                                                      SelectionMode::single)));
      },
      [&bench] { return bench.lastFinished(); },
      unchangedSource(clip));
}

// A document of about 40 pages converted to PDF beside itself: the office
// suite's work (its launcher starts the worker that converts).
Kind documentToPDF(Bench& bench, const fs::path& root, const std::shared_ptr<ToolWatch>& watch) {
  const fs::path folder = root / "office";
  fs::create_directories(folder);
  const fs::path document = folder / "Report.docx";
  {
    std::ofstream text(folder / "report.md");
    for (int section = 0; section < 120; ++section) {
      text << "# Section " << section << "\n\n";
      for (int line = 0; line < 12; ++line) text << "The figures of this quarter, line " << line << ", stand. ";
      text << "\n\n";
    }
  }
  runShell("pandoc -o '" + document.string() + "' '" + (folder / "report.md").string() + "'");
  fs::remove(folder / "report.md");
  watch->tool = "soffice";
  watch->commands = {"oosplash\n", "soffice.bin\n"};
  return toolKind(
      "document to PDF", folder, watch, [folder, document] { removeAllBut(folder, document); },
      [&bench, document] {
        bench.send(makeRequest("document.toPDF", PalvexContext::files({FileURL::path(document.string())},
                                                                      FileKind::generic, SelectionMode::single)));
      },
      [&bench] { return bench.lastFinished(); },
      unchangedSource(document));
}

// Two PDFs of twelve photos of noise compressed beside themselves:
// Ghostscript's work.
Kind pdfCompression(Bench& bench, const fs::path& root, const std::shared_ptr<ToolWatch>& watch) {
  const fs::path folder = root / "pdf";
  fs::create_directories(folder / "make");
  runShell("vips gaussnoise '" + (folder / "make" / "noise.v").string() + "' 1600 1200 && vips copy '" +
           (folder / "make" / "noise.v").string() + "' '" + (folder / "make" / "page.jpg").string() + "[Q=95]'");
  std::string pages;
  for (int page = 0; page < 12; ++page) pages += " '" + (folder / "make" / "page.jpg").string() + "'";
  const fs::path first = folder / "Scans.pdf";
  const fs::path second = folder / "More scans.pdf";
  runShell("img2pdf" + pages + " -o '" + first.string() + "' && cp '" + first.string() + "' '" + second.string() + "'");
  fs::remove_all(folder / "make");
  watch->tool = "gs";
  watch->commands = {"gs\n"};
  auto firstUnchanged = unchangedSource(first);
  auto secondUnchanged = unchangedSource(second);
  return toolKind(
      "PDF compression", folder, watch,
      [folder, first, second] {
        for (const auto& entry : fs::directory_iterator(folder)) {
          if (entry.path() != first && entry.path() != second) fs::remove_all(entry.path());
        }
      },
      [&bench, first, second] {
        bench.send(makeRequest("pdf.batchCompress",
                               PalvexContext::files({FileURL::path(first.string()), FileURL::path(second.string())},
                                                    FileKind::pdf, SelectionMode::multiple)));
      },
      [&bench] { return bench.lastFinished(); },
      [firstUnchanged, secondUnchanged](Counts& counts) {
        firstUnchanged(counts);
        secondUnchanged(counts);
      });
}

// A batch whose roll-back is killed as well. Files "A_00000" … and "B_00000" …
// exchange their names in pairs (each file holds its old name), one batch of
// 10,000 run with the journal in the program's container by a child of this
// benchmark. After the kill of the batch and of the program, the program is
// started and killed at a random moment of its start's roll-back (the roll-
// back takes about as long as the moves it undoes, so the moment is drawn over
// the time the batch ran); the benchmark's next start then finishes it. Counts
// files not under their old names (their new ones where the batch ended before
// its kill), lost and doubled, each a name missing for the budget; prints them
// once the rounds are over.
Kind rollBackKilledTwice(Bench& bench, const fs::path& root, int rounds) {
  constexpr std::size_t kPairs = 5000;
  struct State {
    fs::path folder;
    std::vector<std::string> names;
    std::optional<RenameTransaction> batch;
    pid_t renamer = -1;
    bool completed = false;  // the batch of this round ended before its kill
    Clock::time_point batchStarted;
    std::mt19937 random{20261218};
    testing::TempDir scratch;
    int round = 0;
    int cutShort = 0;  // second kills that left the journal behind
    int notUnderOldName = 0;
    int lost = 0;
    int doubled = 0;
  };
  auto state = std::make_shared<State>();
  state->folder = root / "exchange";
  std::vector<RenameTransaction::Step> steps;
  for (std::size_t i = 0; i < kPairs; ++i) {
    char a[16], b[16];
    std::snprintf(a, sizeof a, "A_%05zu", i);
    std::snprintf(b, sizeof b, "B_%05zu", i);
    state->names.insert(state->names.end(), {a, b});
    const FileURL first = FileURL::path((state->folder / a).string());
    const FileURL second = FileURL::path((state->folder / b).string());
    steps.push_back({first, second});
    steps.push_back({second, first});
  }
  state->batch.emplace(std::move(steps));
  const fs::path journals = bench.container() / "state" / "renames";

  Kind kind;
  kind.name = "batch rename of 10,000 exchanging files, its roll-back killed too";
  kind.folder = state->folder;
  kind.prepare = [state] {
    fs::remove_all(state->folder);
    fs::create_directories(state->folder);
    for (const auto& name : state->names) std::ofstream(state->folder / name) << name;
  };
  kind.start = [state, &bench] {
    state->batchStarted = Clock::now();
    state->renamer = ::fork();
    if (state->renamer == 0) {
      state->batch->execute(defaultRenameFileOperations(), RenameJournal::inContainer(bench.containerURL()));
      ::_exit(0);
    }
  };
  kind.finished = [state] {
    int status = 0;
    if (state->renamer > 0 && ::waitpid(state->renamer, &status, WNOHANG) == state->renamer) state->renamer = -1;
    return state->renamer < 0;
  };
  kind.end = [state, &bench, journals] {
    const auto ranFor = Clock::now() - state->batchStarted;
    state->completed = state->renamer < 0;
    if (state->renamer > 0) {
      ::kill(state->renamer, SIGKILL);
      int status = 0;
      ::waitpid(state->renamer, &status, 0);
      state->completed = WIFEXITED(status);
      state->renamer = -1;
    }
    bench.killProgram();
    if (!testing::waitForNameOwner(ApplicationBus::busName, false)) throw std::runtime_error("the bus name stays taken");
    testing::ChildProcess start(PALVEX_PROGRAM, {"--background"},
                                testing::programEnvironment(bench.home(), state->scratch.path()),
                                bench.home().home() / "roll-back-start.txt");
    if (!start.waitForOutput("Environment ready")) throw std::runtime_error("the program did not start:\n" + start.output());
    std::uniform_real_distribution<double> at(0.0, 1.0);
    std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(ranFor * at(state->random)));
    ::kill(start.pid(), SIGKILL);
    start.waitForExit();
    std::error_code error;
    if (!fs::is_empty(journals, error) && !error) ++state->cutShort;
  };
  kind.count = [state, rounds](Counts& counts) {
    std::map<std::string, int> held;  // how many files hold each old name
    for (const auto& entry : fs::directory_iterator(state->folder)) {
      if (entry.is_regular_file()) ++held[contents(entry.path())];
    }
    // A batch that ended before its kill stands: every file under its new name.
    int notUnderOldName = 0, lost = 0, doubled = 0;
    for (std::size_t i = 0; i < state->names.size(); ++i) {
      const std::string& name = state->names[i];
      const fs::path path = state->folder / name;
      const std::string& expected = state->completed ? state->names[i ^ 1] : name;
      if (!fs::exists(path) || contents(path) != expected) ++notUnderOldName;
      const auto found = held.find(name);
      if (found == held.end()) {
        ++lost;
      } else if (found->second > 1) {
        ++doubled;
      }
    }
    state->notUnderOldName += notUnderOldName;
    state->lost += lost;
    state->doubled += doubled;
    counts.missingNames += notUnderOldName + lost + doubled;
    if (++state->round == rounds) {
      std::printf("  roll-back killed twice: %d of %d second kills cut the roll-back short; files not under their "
                  "old names %d, lost %d, doubled %d (budget 0 each; anchor before the roll-back was journalled: "
                  "2,888 to 7,202 files not under their old names in 3 of 15 rounds)\n",
                  state->cutShort, rounds, state->notUnderOldName, state->lost, state->doubled);
    }
  };
  return kind;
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
    kinds.push_back(rollBackKilledTwice(bench, root, rounds));

    auto sevenZipWatch = std::make_shared<ToolWatch>(ToolWatch{.tool = {}, .home = bench.home().home()});
    kinds.push_back(sevenZipExtraction(bench, root, sevenZipWatch));
    auto videoWatch = std::make_shared<ToolWatch>(ToolWatch{.tool = {}, .home = bench.home().home()});
    kinds.push_back(videoCompression(bench, root, videoWatch));
    auto officeWatch = std::make_shared<ToolWatch>(ToolWatch{.tool = {}, .home = bench.home().home()});
    kinds.push_back(documentToPDF(bench, root, officeWatch));
    auto ghostscriptWatch = std::make_shared<ToolWatch>(ToolWatch{.tool = {}, .home = bench.home().home()});
    kinds.push_back(pdfCompression(bench, root, ghostscriptWatch));

    std::vector<std::string> only;
    for (int i = 1; i + 1 < argc; ++i) {
      if (std::strcmp(argv[i], "--only") == 0) only.emplace_back(argv[i + 1]);
    }
    const auto chosen = [&only](const std::string& name) {
      return only.empty() || std::any_of(only.begin(), only.end(), [&name](const std::string& text) {
               return name.find(text) != std::string::npos;
             });
    };
    std::erase_if(kinds, [&](const Kind& kind) { return !chosen(kind.name); });
    const std::string replaceKinds[] = {"overwrite-mode compression", "overwrite-mode crop"};
    if (kinds.empty() && std::none_of(std::begin(replaceKinds), std::end(replaceKinds), chosen)) {
      throw std::runtime_error("--only names no kind");
    }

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
      if (inProgram) kind.end = [&bench, after = kind.end] {
        bench.killProgram();
        after();
      };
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
        // The restarted program's own tool runs are waited for. Once none
        // was held, a held item is one of a run started since; when one
        // stays held (by something the killed run left running), everything
        // counts.
        const fs::path temporaries = bench.temporaryFolder();
        const bool settled =
            testing::waitUntil([&temporaries] { return heldByLiveRuns(entriesOf(temporaries)).empty(); }, 30s);
        const std::vector<fs::path> items = entriesOf(temporaries);
        const std::set<fs::path> held = settled ? heldByLiveRuns(items) : std::set<fs::path>{};
        for (const fs::path& item : items) {
          std::error_code gone;
          if (held.contains(item) || !fs::exists(fs::symlink_status(item, gone))) continue;
          ++counts.temporaries;
          std::fprintf(stderr, "crash_recovery: left in the temporary folder: %s\n", item.c_str());
          fs::remove_all(item);
        }
        kind.count(counts);
        total += counts;
      }
      const bool clean = total.leftovers == 0 && total.hiddenParked == 0 && total.missingNames == 0 &&
                         total.changedSources == 0 && total.toolsRunning == 0 && total.temporaries == 0;
      within = within && clean;
      std::printf("  %s (one run %.0f ms; %d of %d kills during the work): leftovers %d, hidden parked %d, missing "
                  "names %d, changed sources %d, tools running %d, temporaries %d (budget 0 each; anchor before "
                  "the start swept: leftovers after nearly every kill; before tools ran under a guard and in "
                  "swept folders: the office suite's worker alive after 7 of 18 kills, Ghostscript's temporaries "
                  "left after every kill during its work)%s\n",
                  kind.name.c_str(), bench::milliseconds(span), duringWork, rounds, total.leftovers,
                  total.hiddenParked, total.missingNames, total.changedSources, total.toolsRunning, total.temporaries,
                  clean ? "" : "  OVER BUDGET");
      kind.report();
    }
    if (chosen(replaceKinds[0])) {
      within = killReplaces(bench, replaceKinds[0], "image.compress", root / "replace-compress", rounds) && within;
    }
    if (chosen(replaceKinds[1])) {
      within = killReplaces(bench, replaceKinds[1], "image.crop", root / "replace-crop", rounds) && within;
    }
    bench.stopProgram();
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "crash_recovery: %s\n", error.what());
    return 1;
  }
}
