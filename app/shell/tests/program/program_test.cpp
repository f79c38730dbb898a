// The built palvex program on a session bus of this test program's own,
// started as the desktop, the bus and the file-manager extension start it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/core/rename/RenameTransaction.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/platform/ApplicationBus.hpp"
#include "palvex/platform/DistributedNotifications.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/ProgramBus.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::waitUntil;

class ProgramTest : public ::testing::Test {
 protected:
  // The bus starts the built program on demand, through a service file like
  // the installed one.
  ProgramTest() { testing::useProgramBus(PALVEX_TEST_SERVICES_DIR); }

  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments,
                                      std::map<std::string, std::string> extra = {}) {
    auto environment = testing::programEnvironment(home, scratch.path());
    for (auto& [name, value] : extra) environment[name] = value;
    return std::make_unique<ChildProcess>(PALVEX_PROGRAM, arguments, environment,
                                          home.home() / ("output-" + std::to_string(++starts_) + ".txt"));
  }

  // The first instance, running in the background with its environment built.
  std::unique_ptr<ChildProcess> startFirstInstance() {
    auto program = start({"--background"});
    EXPECT_TRUE(program->waitForOutput("Environment ready")) << program->output();
    EXPECT_TRUE(testing::waitForNameOwner(ApplicationBus::busName, true));
    return program;
  }

  FileURL container() const { return FileURL::path((home.dataHome() / std::string(AppGroup::identifier)).string(), true); }

  // A request the way the extension writes one: an action no executor runs.
  ActionRequest enqueueRequest() const {
    const ActionRequest request = makeRequest();
    RequestQueue(container()).enqueue(request);
    return request;
  }

  ActionRequest makeRequest() const {
    ActionRequest request;
    request.id = UUID::random();
    request.actionID = ActionID("test.withoutExecutor");
    request.context = PalvexContext::finderBackground(FileURL::path(home.home().string(), true));
    request.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    request.sourceVersion = "test";
    return request;
  }

  std::optional<ActionResult> waitForResult(const UUID& id) const {
    const auto file = home.dataHome() / std::string(AppGroup::identifier) / "results" / (id.string() + ".json");
    if (!waitUntil([&] { return std::filesystem::exists(file); })) return std::nullopt;
    // The file appears whole (renamed into place).
    return decodeResult(testing::readFile(file));
  }

  testing::ScopedHome home;
  testing::TempDir scratch;

 private:
  int starts_ = 0;
};

TEST_F(ProgramTest, StartsInTheBackgroundWithItsContainerAndEndsOnQuit) {
  auto program = startFirstInstance();
  // Logged once launching has finished, which is after the environment is ready.
  EXPECT_TRUE(program->waitForOutput("Launched in background")) << program->output();
  std::set<std::string> expected;
  for (auto directory : AppGroup::allDirectories()) expected.insert(std::string(AppGroup::rawValue(directory)));
  expected.insert("state");  // the running program's instance lock
  EXPECT_EQ(testing::namesIn(home.dataHome() / std::string(AppGroup::identifier)), expected);

  // The desktop entry's Quit: handed over, and the first instance ends.
  auto quit = start({"--quit"});
  EXPECT_EQ(quit->waitForExit(), 0) << quit->output();
  EXPECT_EQ(program->waitForExit(), 0) << program->output();
  EXPECT_TRUE(testing::waitForNameOwner(ApplicationBus::busName, false));
}

TEST_F(ProgramTest, EveryWakeUpRunsAWaitingRequest) {
  auto program = startFirstInstance();
  const std::vector<std::pair<std::string, std::function<void(const ActionRequest&)>>> wakeUps = {
      {"Open with the request URL",
       [](const ActionRequest& request) {
         RemoteApplication().open({IPCContracts::requestURL(request.id)}, 10s);
       }},
      {"a second start with the request URL",
       [&](const ActionRequest& request) {
         auto second = start({IPCContracts::requestURL(request.id)});
         EXPECT_EQ(second->waitForExit(), 0) << second->output();
       }},
      {"Activate", [](const ActionRequest&) { RemoteApplication().activate(10s); }},
      {"the request-posted notification",
       [](const ActionRequest&) { postDistributedNotification(IPCContracts::requestPostedNotification); }},
  };
  for (const auto& [name, wake] : wakeUps) {
    SCOPED_TRACE(name);
    const auto request = enqueueRequest();
    wake(request);
    const auto result = waitForResult(request.id);
    ASSERT_TRUE(result.has_value()) << program->output();
    EXPECT_EQ(result->requestID, request.id);
    // No executor runs it: one failure of the whole request.
    ASSERT_EQ(result->failures.size(), 1u);
    EXPECT_EQ(result->failures[0].url, std::nullopt);
  }
  const std::string output = program->output();
  EXPECT_EQ(output.find("Request URL received " + UUID().string()), std::string::npos);
  EXPECT_NE(output.find("Request URL received "), std::string::npos);
}

TEST_F(ProgramTest, IgnoresWhatIsNoRequestURLAndRefusesUnknownActions) {
  auto program = startFirstInstance();
  RemoteApplication running;
  // The start's own drain, held until its clean-up is over, would claim the
  // request below: it is over once a request of an activation has its result.
  const auto first = enqueueRequest();
  running.activate(10s);
  ASSERT_TRUE(waitForResult(first.id).has_value()) << program->output();
  const auto request = enqueueRequest();
  running.open({"palvex://request?id=not-a-uuid", "palvex://other?id=" + request.id.string(),
                "file:///etc/passwd"},
               10s);
  EXPECT_THROW(running.activateAction("format-disk", 10s), ApplicationBusError);
  // The calls are answered in order: had the URLs run anything, it would have
  // happened before this answer.
  EXPECT_NE(program->output().find("Launched in background"), std::string::npos);
  EXPECT_EQ(program->output().find("Request URL received"), std::string::npos) << program->output();
  EXPECT_TRUE(std::filesystem::exists(home.dataHome() / std::string(AppGroup::identifier) / "requests" /
                                      (request.id.string() + ".json")));
  // A background start of a second instance says nothing and ends.
  auto second = start({"--background"});
  EXPECT_EQ(second->waitForExit(), 0) << second->output();
}

TEST_F(ProgramTest, TheBusStartsTheProgramForARequest) {
  testing::setActivationEnvironment(testing::privateHomeEnvironment(home, scratch.path()));
  ASSERT_FALSE(testing::nameHasOwner(ApplicationBus::busName));
  const auto request = enqueueRequest();
  // What the extension sends; the bus holds it until the program owns the name.
  RemoteApplication().open({IPCContracts::requestURL(request.id)}, 30s);
  const auto result = waitForResult(request.id);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->failures.size(), 1u);

  auto quit = start({"--quit"});
  EXPECT_EQ(quit->waitForExit(), 0) << quit->output();
  EXPECT_TRUE(testing::waitForNameOwner(ApplicationBus::busName, false));
}

TEST_F(ProgramTest, ATestHostKeepsToAScratchContainerAndRemovesIt) {
  auto program = start({"--background"}, {{"PALVEX_TEST_HOST", "1"}});
  ASSERT_TRUE(program->waitForOutput("Environment ready (container: palvex-testhost-")) << program->output();
  const auto testHostContainers = [&] {
    std::set<std::string> names;
    for (const auto& name : testing::namesIn(scratch.path())) {
      if (name.starts_with("palvex-testhost-")) names.insert(name);
    }
    return names;
  };
  ASSERT_EQ(testHostContainers().size(), 1u) << ::testing::PrintToString(testing::namesIn(scratch.path()));
  EXPECT_FALSE(std::filesystem::exists(home.dataHome() / std::string(AppGroup::identifier)));

  EXPECT_EQ(program->terminate(), 0) << program->output();
  EXPECT_TRUE(testHostContainers().empty());
}

// Whether the process has a file mapped whose name holds `name`.
bool mapsFile(pid_t pid, std::string_view name) {
  return testing::readFile("/proc/" + std::to_string(pid) + "/maps").find(name) != std::string::npos;
}

// A picture of 2 x 2 red and blue pixels, as a PNG file.
const std::string kSmallPNG{
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00\x00\x00\xfd\xd4"
    "\x9a\x73\x00\x00\x00\x11IDAT\x78\xda\x63\xf8\xcf\xc0\x00\x44\x0c\x60\xf2\x3f\x00\x1b\xf2\x03\xfd\x8e"
    "\x08\xd4\xaf\x00\x00\x00\x00IEND\xae\x42\x60\x82",
    74};

// The picture, sound, video and text-recognition libraries are not mapped
// while the program idles; the first action that needs them loads them, and
// it works with them as it did when they came with the program.
TEST_F(ProgramTest, LoadsTheMediaLibrariesForTheFirstActionThatNeedsThem) {
  auto program = startFirstInstance();
  ASSERT_TRUE(program->waitForOutput("Launched in background")) << program->output();
  const std::vector<std::string> heavy{"palvex-media-engines", "libvips", "libavcodec", "libavfilter", "libtesseract",
                                       "libopencv_core"};
  for (const std::string& name : heavy) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(mapsFile(program->pid(), name));
  }

  const std::filesystem::path picture = home.home() / "picture.png";
  testing::writeFile(picture, kSmallPNG);
  ActionRequest request = makeRequest();
  request.actionID = ActionID("image.convert");
  request.parameter = InvocationParameter::option("jpeg");
  request.context = PalvexContext::files({FileURL::path(picture.string())}, FileKind::image, SelectionMode::single);
  RequestQueue(container()).enqueue(request);
  RemoteApplication().activate(10s);
  const auto result = waitForResult(request.id);
  ASSERT_TRUE(result.has_value()) << program->output();
  EXPECT_TRUE(result->failures.empty()) << program->output();
  const std::filesystem::path converted = home.home() / "picture.jpg";
  ASSERT_TRUE(std::filesystem::exists(converted));
  EXPECT_TRUE(testing::readFile(converted).starts_with("\xff\xd8\xff"));
  EXPECT_TRUE(mapsFile(program->pid(), "palvex-media-engines"));
  EXPECT_TRUE(mapsFile(program->pid(), "libvips"));
}

// The real disk; the process SIGKILLs itself right after move number `killAt`.
class KilledAfterMove : public RenameFileOperations {
 public:
  explicit KilledAfterMove(int killAt) : killAt_(killAt) {}
  bool exists(const FileURL& url) override { return real_.exists(url); }
  std::optional<FileIdentity> identity(const FileURL& url) override { return real_.identity(url); }
  std::error_code move(const FileURL& from, const FileURL& to) override {
    const auto error = real_.move(from, to);
    if (moves_++ == killAt_) ::kill(::getpid(), SIGKILL);
    return error;
  }

 private:
  int killAt_;
  int moves_ = 0;
  SystemRenameFileOperations real_;
};

void setModified(const std::filesystem::path& path, std::chrono::system_clock::time_point when) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch());
  const timespec stamp{seconds.count(), 0};
  const timespec times[2] = {stamp, stamp};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a killed run leaves, of every kind, and what the next start makes of
// it before it runs anything: scratch items of the writers go, parked items
// go back (or to the Trash when their name is taken), a batch rename cut short
// is rolled back, the requests that waited run without any wake-up, and the
// request the killed run had claimed is reported as interrupted, not run.
TEST_F(ProgramTest, AStartCleansUpWhatAKilledRunLeftBeforeItRunsAnything) {
  namespace fs = std::filesystem;
  const fs::path work = home.home() / "work";
  fs::create_directories(work / "batch");
  const auto longAgo = std::chrono::system_clock::now() - std::chrono::minutes(5);
  // Hidden scratch items of each writer, each noted by the writer itself.
  const FileURL folder = FileURL::path(work.string(), true);
  std::vector<fs::path> scratchItems{
      OutputPlacement::temporarySibling(folder.appending("photo.png"), "png").path(),  // placements, tool runs
      AtomicOutput::scratchPath(work, "mp4"),                                          // media writers
      ScratchLedger::scratchURL(folder, {}, true).path(),                              // an extraction folder
      ScratchLedger::scratchURL(folder, {}, true).path(),                              // an archive's staging
  };
  testing::writeFile(scratchItems[0], "half a picture");
  testing::writeFile(scratchItems[1], "half a film");
  fs::create_directories(scratchItems[2] / "Album");
  testing::writeFile(scratchItems[2] / "Album" / "one.jpg", "extracted");
  fs::create_directories(scratchItems[3]);
  testing::writeFile(scratchItems[3] / "Archive.zip", "PK partial");
  for (const auto& item : scratchItems) setModified(item, longAgo);
  // Items parked by transfers that replace: one whose replacement never came,
  // one whose name a new file holds.
  const ScratchLedger ledger(container());
  testing::writeFile(work / ".palvex-replace-1", "old report");
  ledger.noteParked(FileURL::path((work / ".palvex-replace-1").string()), FileURL::path((work / "report.txt").string()));
  testing::writeFile(work / ".palvex-replace-2", "old notes");
  testing::writeFile(work / "notes.txt", "new notes");
  ledger.noteParked(FileURL::path((work / ".palvex-replace-2").string()), FileURL::path((work / "notes.txt").string()));

  // A batch rename killed after its sixth move, in the middle of two files
  // exchanging names: one of them lies under a hidden temporary name.
  std::vector<RenameTransaction::Step> steps;
  for (int i = 1; i <= 6; ++i) testing::writeFile(work / "batch" / std::to_string(i), std::to_string(i));
  const auto at = [&](const std::string& name) { return FileURL::path((work / "batch" / name).string()); };
  steps = {{at("1"), at("2")}, {at("2"), at("1")}, {at("3"), at("three")},
           {at("4"), at("four")}, {at("5"), at("five")}, {at("6"), at("six")}};
  const pid_t child = ::fork();
  if (child == 0) {
    KilledAfterMove files(5);
    RenameTransaction(steps).execute(files, RenameJournal::inContainer(container()));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_NE(testing::namesIn(work / "batch"), (std::set<std::string>{"1", "2", "3", "4", "5", "6"}));

  // Two requests waited while no program ran; one was claimed by the killed run.
  const auto waiting = {enqueueRequest(), enqueueRequest()};
  const ActionRequest cut = makeRequest();
  RequestQueue(container()).enqueue(cut);
  ASSERT_TRUE(RequestQueue(container()).claim(cut));

  auto program = startFirstInstance();
  for (const auto& request : waiting) {
    const auto result = waitForResult(request.id);
    ASSERT_TRUE(result.has_value()) << program->output();
    EXPECT_EQ(result->failures.size(), 1u);  // no executor runs it
  }
  const auto interrupted = waitForResult(cut.id);
  ASSERT_TRUE(interrupted.has_value()) << program->output();
  ASSERT_EQ(interrupted->failures.size(), 1u);
  EXPECT_EQ(interrupted->failures[0].reason, L10n::string("error.interrupted"));
  EXPECT_NE(program->output().find("Request " + cut.id.string() + " (test.withoutExecutor) was interrupted"),
            std::string::npos)
      << program->output();

  // All of that happened before the first request ran.
  EXPECT_EQ(testing::namesIn(work), (std::set<std::string>{"batch", "notes.txt", "report.txt"}));
  EXPECT_EQ(testing::readFile(work / "report.txt"), "old report");
  EXPECT_EQ(testing::readFile(work / "notes.txt"), "new notes");
  EXPECT_EQ(testing::readFile(home.dataHome() / "Trash" / "files" / "notes.txt"), "old notes");
  EXPECT_EQ(testing::namesIn(work / "batch"), (std::set<std::string>{"1", "2", "3", "4", "5", "6"}));
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(testing::readFile(work / "batch" / std::to_string(i)), std::to_string(i));
  EXPECT_TRUE(testing::namesIn(container().path() + "/state/renames").empty());
  EXPECT_FALSE(std::filesystem::exists(ledger.ledgerURL().path()));

  // Reported once: the next start finds nothing to report.
  EXPECT_EQ(program->terminate(), 0) << program->output();
  auto again = startFirstInstance();
  const auto another = enqueueRequest();
  RemoteApplication().activate(10s);
  ASSERT_TRUE(waitForResult(another.id).has_value());
  EXPECT_EQ(again->output().find("was interrupted"), std::string::npos) << again->output();
}

}  // namespace
}  // namespace palvex
