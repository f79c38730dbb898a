/*
 * Runs CompanionHandoffMonitor against a hand-set companion instead of the real desktop. The
 * fixture's environment() hands the monitor lambdas that read answers from a FakeCompanion and
 * count the calls in it, together with the fixture's manual clock and a fixed time of day. A test
 * sets the fake's fields, calls check() or advances the clock, then compares the snapshot, the
 * call counts and the saved document. wrote() tells whether the document was written since it was
 * last asked, so asking also clears the slate for the next step.
 */
#include "palvex/stores/CompanionHandoffMonitor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "helpers/DocumentWatch.hpp"
#include "helpers/StoreTestSupport.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using storetests::WriteCheck;
using storetests::StoreFixture;

const std::string kName = "companions.json";
// The monitor's clock is fixed to this, so checkedAt can be compared exactly. The parse result is
// dereferenced unchecked, so the literal must stay valid.
const Date kNow = *parseISO8601("2026-05-04T10:00:00Z");

// A hand-set companion and a record of what the monitor asked.
struct FakeCompanion {
  CompanionInstallation installation;
  bool extensionEnabled = false;
  int locates = 0;
  // Identifiers in the order they were asked for. They pile up until a test clears them.
  std::vector<std::string> probes;
  bool present = true;  // what opening finds
  int opens = 0;
  bool pageOpens = true;  // whether a browser answers
  std::vector<std::string> webPages;
  int watches = 0;
  // Empty until the monitor asks for a watch. Calling it then plays a change in the installed
  // applications.
  std::function<void()> onApplicationsChanged;
};

// The lambdas handed to the monitor capture this fixture, so a monitor must not outlive it.
// Monitors are therefore locals of the test bodies, which end before the fixture does.
struct CompanionHandoffMonitorTest : ::testing::Test {
  StoreFixture fx;
  FakeCompanion companion;
  // Stands below fx because members are initialised in the order of declaration and this one is
  // built from fx.
  WriteCheck wrote{fx, fx.document(kName)};

  // Builds a new Environment at each call, so a test can replace single functions, such as a
  // throwing locate, without touching what makeMonitor() uses.
  CompanionHandoffMonitor::Environment environment() {
    CompanionHandoffMonitor::Environment env;
    env.locate = [this] {
      ++companion.locates;
      return companion.installation;
    };
    env.probe = [this](const std::string& id) {
      companion.probes.push_back(id);
      return companion.extensionEnabled;
    };
    env.open = [this] {
      ++companion.opens;
      return companion.present;
    };
    env.openWebPage = [this](std::string_view url) {
      companion.webPages.emplace_back(url);
      return companion.pageOpens;
    };
    // The shared int is merely a non-null handle. Releasing it does not clear the saved callback,
    // so the fake can still call it afterwards.
    env.watchApplications = [this](std::function<void()> onChange) -> CompanionHandoffMonitor::WatchHandle {
      ++companion.watches;
      companion.onApplicationsChanged = std::move(onChange);
      return std::make_shared<int>(0);
    };
    // Timers run only when a test advances this clock. The time of day below stays at kNow however
    // far the clock moves.
    env.scheduler = fx.clock;
    env.now = [] { return kNow; };
    return env;
  }
  std::unique_ptr<CompanionHandoffMonitor> makeMonitor() {
    return std::make_unique<CompanionHandoffMonitor>(fx.container(), fx.publisher, environment());
  }
};

// One monitor runs through the steps in order, so whether a step writes depends on the status the
// step before it left. For example, "1.10" writes although both flags stay true, because the
// version differs from "1.0.0", while "removed" writes nothing because the step before already
// left no version and installed=false. Moving or inserting a step can change what its neighbours
// must expect.
TEST_F(CompanionHandoffMonitorTest, ChecksRecordTheCompanionAndWriteOnlyChanges) {
  const struct {
    const char* name;
    CompanionInstallation installation;
    bool extensionEnabled;
    bool installed;
    bool enabled;
    // The extension is asked about only when the companion counts as installed. The first two
    // steps have it switched on, yet expect no probe and enabled=false.
    bool probed;
    bool writes;
  } steps[] = {
      {"not installed: nothing to write", {false, std::nullopt}, true, false, false, false, false},
      {"too old counts as not installed", {true, "0.9.8"}, true, false, false, false, true},
      {"a new enough version", {true, "1.0.0"}, false, true, false, true, true},
      {"the same again", {true, "1.0.0"}, false, true, false, true, false},
      {"the extension is switched on", {true, "1.0.0"}, true, true, true, true, true},
      {"only the version changes", {true, "1.10"}, true, true, true, true, true},
      {"a version without number parts", {true, "beta"}, true, false, false, false, true},
      {"installed without a known version", {true, std::nullopt}, true, false, false, false, true},
      {"removed", {false, std::nullopt}, true, false, false, false, false},
  };
  auto monitor = makeMonitor();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    companion.installation = step.installation;
    companion.extensionEnabled = step.extensionEnabled;
    // Without this, the fifth step would also see the identifiers asked for in steps three and
    // four.
    companion.probes.clear();
    LogCapture log;
    monitor->check();
    EXPECT_EQ(wrote(), step.writes);
    const auto& status = monitor->snapshot().bundlet;
    EXPECT_EQ(status.isInstalled, step.installed);
    EXPECT_EQ(status.isExtensionEnabled, step.enabled);
    // The version is recorded even when it is refused: "0.9.8" appears in the status beside
    // isInstalled=false, which is why that step writes.
    EXPECT_EQ(status.version, step.installation.version);
    EXPECT_EQ(companion.probes,
              step.probed ? std::vector<std::string>{"com.tomsel.bundlet.finder"} : std::vector<std::string>{});
    if (step.writes) {
      EXPECT_EQ(log.messages(), std::vector<std::string>{std::string("Bundlet hand-off: installed=") +
                                                         (step.installed ? "true" : "false") +
                                                         " extension=" + (step.enabled ? "true" : "false")});
      EXPECT_EQ(fx.readDocument(kName).get<CompanionSnapshot>(), monitor->snapshot());
      EXPECT_EQ(status.checkedAt, kNow);
    } else {
      EXPECT_TRUE(log.messages().empty());
    }
  }
  EXPECT_FALSE(monitor->isChecking());
}

// Goes through the three states: nothing is hidden without a companion, the companion's own
// entries once it is installed with its extension off, and the archive family once the extension
// is on too. The hidden set is read again after each check, as it follows the latest status.
TEST_F(CompanionHandoffMonitorTest, TheHiddenActionsFollowTheStatus) {
  auto monitor = makeMonitor();
  EXPECT_TRUE(monitor->hiddenActions().empty());
  companion.installation = {true, "2.0"};
  monitor->check();
  EXPECT_EQ(monitor->hiddenActions(), BuiltInActions::bundletEntries());
  companion.extensionEnabled = true;
  monitor->check();
  EXPECT_TRUE(monitor->isArchiveHandedOff());
  EXPECT_EQ(monitor->hiddenActions(), BuiltInActions::archiveFamily());
}

TEST_F(CompanionHandoffMonitorTest, AFirstSchemaDocumentIsRewrittenByTheFirstCheck) {
  fx.writeDocument(kName, R"({"schemaVersion": 1})");
  // Uses up the change made by the fixture's own write, so that the next wrote() speaks of the
  // monitor alone.
  wrote.watch.changed();
  auto monitor = makeMonitor();
  EXPECT_EQ(monitor->snapshot().schemaVersion, 1);
  EXPECT_FALSE(wrote());  // loading writes nothing
  // No companion is installed, so the status gives no reason to write. The old schema number does.
  monitor->check();
  EXPECT_TRUE(wrote());
  EXPECT_EQ(fx.readDocument(kName)["schemaVersion"], 2);
}

TEST_F(CompanionHandoffMonitorTest, AStatusNeedsItsThreeKeysAndACorruptDocumentIsSetAsideOnce) {
  const Json status = {{"isInstalled", true}, {"isExtensionEnabled", false}, {"checkedAt", "2026-05-01T08:00:00Z"}};
  fx.writeDocument(kName, dumpPretty(Json{{"schemaVersion", 2}, {"bundlet", status}}));
  EXPECT_TRUE(makeMonitor()->snapshot().bundlet.isInstalled);

  for (const char* key : {"isInstalled", "isExtensionEnabled", "checkedAt"}) {
    SCOPED_TRACE(key);
    // A fixture for each key keeps the documents apart, so exactly one corrupt copy is expected
    // each time. The companion answers still come from the outer fixture.
    StoreFixture local;
    Json broken = status;
    broken.erase(key);
    local.writeDocument(kName, dumpPretty(Json{{"schemaVersion", 2}, {"bundlet", broken}}));
    LogCapture log;
    CompanionHandoffMonitor monitor(local.container(), local.publisher, environment());
    // One missing key discards the whole snapshot. The two keys that were readable are not kept.
    EXPECT_EQ(monitor.snapshot(), CompanionSnapshot());
    EXPECT_EQ(local.corruptCopies(kName).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(local.document(kName)));
    monitor.check();  // nothing installed: the same as the default
    EXPECT_FALSE(std::filesystem::exists(local.document(kName)));
  }
}

// The observer runs inside check() and calls check() again. If the inner call were not dropped,
// locate would be asked twice, and a queued one would show up as a second locate as well.
TEST_F(CompanionHandoffMonitorTest, ACheckAskedForDuringACheckIsDropped) {
  auto monitor = makeMonitor();
  companion.installation = {true, "1.2"};
  int nested = 0;
  auto observation = monitor->observe([&](const CompanionSnapshot&) {
    ++nested;
    monitor->check();
  });
  monitor->check();
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(companion.locates, 1);
  EXPECT_FALSE(monitor->isChecking());
}

TEST_F(CompanionHandoffMonitorTest, StartChecksEveryMinuteAndWatchesTheApplicationsOnce) {
  auto monitor = makeMonitor();
  monitor->start();
  // The first check comes after a full minute. start() itself checks nothing.
  fx.clock->advance(59s);
  EXPECT_EQ(companion.locates, 0);
  fx.clock->advance(1s);
  EXPECT_EQ(companion.locates, 1);

  fx.clock->advance(30s);
  monitor->start();  // restarts the minute; still one loop and one watch
  // Takes the clock from 90 s to 149 s, past the 120 s mark where the first loop would have fired
  // had the second start() not replaced it.
  fx.clock->advance(59s);
  EXPECT_EQ(companion.locates, 1);
  fx.clock->advance(1s);
  EXPECT_EQ(companion.locates, 2);
  // From 150 s to 270 s, with ticks at 210 s and 270 s, which brings the count from 2 to 4. A
  // second loop left running would add more.
  fx.clock->advance(120s);
  EXPECT_EQ(companion.locates, 4);
  EXPECT_EQ(companion.watches, 1);
}

TEST_F(CompanionHandoffMonitorTest, AChangeOfTheCompanionBringsChecksAfterThreeAndTwentyThreeSeconds) {
  auto monitor = makeMonitor();
  // Another application's identifier and a missing one must schedule nothing. The 30 s wait is
  // longer than the whole series of 23 s.
  monitor->siblingLaunchedOrQuit("org.gnome.TextEditor");
  monitor->siblingLaunchedOrQuit(std::nullopt);
  fx.clock->advance(30s);
  EXPECT_EQ(companion.locates, 0);

  monitor->siblingLaunchedOrQuit("com.tomsel.bundlet");
  fx.clock->advance(3s);
  EXPECT_EQ(companion.locates, 1);
  fx.clock->advance(10s);
  // This is 13 s after the first notice, so the new checks fall at 16 s and 36 s and the old one
  // at 23 s is cancelled.
  monitor->siblingLaunchedOrQuit("com.tomsel.bundlet");  // starts the series again
  fx.clock->advance(2s);
  EXPECT_EQ(companion.locates, 1);
  fx.clock->advance(1s);
  EXPECT_EQ(companion.locates, 2);
  fx.clock->advance(7s);  // when the first series' 23 s check was due
  EXPECT_EQ(companion.locates, 2);
  fx.clock->advance(13s);
  EXPECT_EQ(companion.locates, 3);
  // A series has two checks and then ends, so another minute adds none.
  fx.clock->advance(60s);
  EXPECT_EQ(companion.locates, 3);

  // Watching the installed applications leads to the same series.
  monitor->start();
  // An assertion that stops the test, because calling an empty std::function throws.
  ASSERT_TRUE(companion.onApplicationsChanged);
  companion.onApplicationsChanged();
  // Covers both checks of the series, from 3 to 5, but ends before the minute loop of start() has
  // its first turn.
  fx.clock->advance(23s);
  EXPECT_EQ(companion.locates, 5);
}

// The monitor goes away with both the minute loop and a check series waiting. Its timers must be
// cancelled with it, since a late one would call into a destroyed object.
TEST_F(CompanionHandoffMonitorTest, NoTimerFiresAfterTheMonitorIsGone) {
  {
    auto monitor = makeMonitor();
    monitor->start();
    monitor->siblingLaunchedOrQuit("com.tomsel.bundlet");
  }
  EXPECT_EQ(fx.clock->pendingCount(), 0u);
  fx.clock->advance(120s);
  EXPECT_EQ(companion.locates, 0);
}

TEST_F(CompanionHandoffMonitorTest, OpeningAndFailingLookupsNeverThrow) {
  CompanionHandoffMonitor::Environment env = environment();
  // The return types are spelled out because a lambda that only throws is deduced to return void,
  // which does not fit these functions.
  env.locate = []() -> CompanionInstallation { throw std::runtime_error("lookup failed"); };
  env.open = []() -> bool { throw std::runtime_error("launch failed"); };
  CompanionHandoffMonitor monitor(fx.container(), fx.publisher, env);
  monitor.check();
  // A lookup that throws counts as no companion.
  EXPECT_FALSE(monitor.snapshot().bundlet.isInstalled);
  monitor.openBundlet();
  EXPECT_TRUE(companion.webPages.empty());  // a failed start is no missing companion

  // Now opening reports a missing companion, which leads on to the web page, and that throws in
  // turn. Nothing is checked after the call: an exception that got out would fail the test by
  // itself.
  env.open = [] { return false; };
  env.openWebPage = [](std::string_view) -> bool { throw std::runtime_error("no browser"); };
  CompanionHandoffMonitor missing(fx.container(), fx.publisher, env);
  missing.openBundlet();

  auto plain = makeMonitor();
  plain->openBundlet();
  // Only the last monitor opens through the fake. The two before it had their own open functions,
  // which count nothing.
  EXPECT_EQ(companion.opens, 1);
}

TEST_F(CompanionHandoffMonitorTest, OpeningStartsTheCompanionOrElseOpensItsProductPage) {
  const std::string page(CompanionHandoffMonitor::productPage);
  ASSERT_TRUE(page.starts_with("https://")) << page;
  const struct {
    const char* name;
    bool present;
    bool pageOpens;
    // Pages that were asked for, whether or not a browser answered, so the last case lists the
    // page too.
    std::vector<std::string> webPages;
    std::vector<std::string> log;
  } cases[] = {
      {"installed: started, no page", true, true, {}, {}},
      {"missing: its product page instead", false, true, {page}, {}},
      {"missing, and the page does not open", false, false, {page},
       {"Could not open the archive companion's web page"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the counters as well, so that opens is 1 in each case. The lambdas look at the member
    // itself, so assigning to it is enough.
    companion = FakeCompanion();
    companion.present = c.present;
    companion.pageOpens = c.pageOpens;
    auto monitor = makeMonitor();
    LogCapture log;
    monitor->openBundlet();
    EXPECT_EQ(companion.opens, 1);
    EXPECT_EQ(companion.webPages, c.webPages);
    EXPECT_EQ(log.messages(), c.log);
  }
}

// Parts compare as numbers and missing ones count as zero: "1.10" reaches "1.9" because 10 is more
// than 9, and "1" reaches "1.0.0". A suffix as in "1.0.0-beta" does not hold a version back, but
// text with no leading number, or none at all, reaches nothing.
TEST(CompanionVersions, ComparePartByPart) {
  const struct {
    const char* version;
    const char* minimum;
    bool reaches;
  } cases[] = {
      {"1.0.0", "1.0.0", true}, {"1.0", "1.0.0", true},   {"1", "1.0.0", true},     {"0.9.9", "1.0.0", false},
      {"1.10", "1.9", true},    {"1.2.5", "1.4.0", false}, {"2", "1.4.0", true},     {"1.4.0.1", "1.4.0", true},
      {"x", "1.0.0", false},    {"", "1.0.0", false},      {"1.0.0-beta", "1.0.0", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompanionHandoffMonitor::versionReaches(c.version, c.minimum), c.reaches) << c.version;
}

}  // namespace
}  // namespace palvex
