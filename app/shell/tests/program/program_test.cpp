// The built palvex program on a session bus of this test program's own,
// started as the desktop, the bus and the file-manager extension start it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/platform/ApplicationBus.hpp"
#include "palvex/platform/DistributedNotifications.hpp"
#include "palvex/support/AppGroup.hpp"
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
    ActionRequest request;
    request.id = UUID::random();
    request.actionID = ActionID("test.withoutExecutor");
    request.context = PalvexContext::finderBackground(FileURL::path(home.home().string(), true));
    request.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    request.sourceVersion = "test";
    RequestQueue(container()).enqueue(request);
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
  const auto request = enqueueRequest();
  RemoteApplication running;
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

}  // namespace
}  // namespace palvex
