// The tool store over the real tool manager: fake tools (shell scripts that
// answer --version and note each probe in a log) in temporary search folders,
// a temporary tools root and container. The test plays the main thread: what
// the store's workers post waits in a queue until the test runs it.

#include "palvex/stores/ExternalToolStore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/testing/ManualMainQueue.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using T = ExternalToolID;
using Activity = ExternalToolStore::Activity;
using palvex::testing::readFile;
using palvex::testing::writeFile;

// Drives the store through refreshes, installs, settings changes and polls, and checks its state,
// the settings and tools.json. The constructor prepares what outlives a store (manager, publisher,
// settings), and makeStore() builds the store itself, so a test can drop it and build another over
// the same folders. A call such as refresh() starts work on a worker, whose answer waits in main_;
// runUntil() and refreshed() run that queue until the callback has come. Timers move only when a
// test advances scheduler_. The probe log shows how often a tool was really started, which the
// store's state alone cannot tell.
class ExternalToolStoreTest : public ::testing::Test {
 protected:
  ExternalToolStoreTest() {
    ExternalToolManager::Options options;
    options.toolsRoot = FileURL::path((dir_.path() / "Tools").string(), true);
    options.searchDirectories = {FileURL::path(bin().string(), true)};
    // In seconds: a bound on how long a fake tool that hangs could hold up a refresh.
    options.probeTimeout = 2.0;
    manager_ = std::make_shared<ExternalToolManager>(options);
    // Its own clock, so that the store's timers are the only ones on scheduler_.
    publisher_ = std::make_shared<ConfigurationPublisher>(std::make_shared<ManualScheduler>(), [] {});
    settings_ = std::make_shared<SettingsStore>(container_, publisher_, std::make_shared<InMemoryLoginItem>());
  }

  void TearDown() override { store_.reset(); }

  // Builds the store and takes the locator's first answer.
  ExternalToolStore& makeStore() {
    ExternalToolStore::Options options;
    // Reads office_ at each call, so a test can change the answer after the store is built.
    options.libreOfficeLocator = [this] { return office_.load(); };
    options.applicationsChanged = [this] { ++invalidations_; };
    options.postToMain = main_.poster();
    options.scheduler = scheduler_;
    store_ = std::make_unique<ExternalToolStore>(container_, publisher_, settings_, manager_, options);
    // The first locator answer is posted from a worker. Running it here lets a test that counts
    // posts with awaitQueued(1) start from an empty queue.
    EXPECT_TRUE(main_.awaitQueued(1));
    main_.runPending();
    return *store_;
  }

  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path toolsFile() const { return dir_.path() / "Container" / "config" / "tools.json"; }
  fs::path probeLog() const { return dir_.path() / "probes.log"; }

  // A fake tool in the search folder that notes each probe and prints a version.
  fs::path addTool(T tool, const std::string& version = "1.0",
                   fs::perms mode = fs::perms::owner_all | fs::perms::group_read) {
    // The file carries the executable's name, for example 7zz for sevenZip, while the log and the
    // version line use the tool's raw value. The two need not be equal, and probes() searches for
    // the raw value.
    const fs::path path = bin() / executableName(tool);
    fs::create_directories(bin());
    // A probe appends one line to the log and prints the version text. For "11.9.1" the printed
    // line ends in "version 11.9.1", from which the manager is expected to take 11.9.1.
    writeFile(path, "#!/bin/sh\necho " + std::string(rawValue(tool)) + " >> '" + probeLog().string() + "'\necho '" +
                        std::string(rawValue(tool)) + " version " + version + "'\n");
    fs::permissions(path, mode);
    return path;
  }

  // How often the tool was probed so far.
  int probes(T tool) const {
    // The log is created by the first probe, so a missing file means that no tool has run yet.
    if (!fs::exists(probeLog())) return 0;
    const std::string log = readFile(probeLog());
    const std::string line = std::string(rawValue(tool)) + "\n";
    int count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
      // Counts whole lines only. The search text ends in a newline, and a match counts at the
      // start of the log or right after another newline, so a longer name that merely ends in this
      // one is left out.
      if (at == 0 || log[at - 1] == '\n') ++count;
    }
    return count;
  }

  // Runs the main thread's work until `done` holds.
  void runUntil(const std::function<bool()>& done) { ASSERT_TRUE(main_.runUntil(done)); }

  // Refreshes and runs the main thread until that refresh has answered.
  void refreshed() {
    // Needs a store from makeStore(). The flag is set by this refresh's own callback, so an answer
    // to an earlier request does not end the wait.
    bool done = false;
    store_->refresh([&] { done = true; });
    runUntil([&] { return done; });
  }

  // Parses the file again at each call, so comparing it with installed() compares disk with
  // memory.
  InstalledTools stored() const {
    InstalledTools tools;
    from_json(Json::parse(readFile(toolsFile())), tools);
    return tools;
  }

  // dir_ is declared first because container_ is built from its path. store_ comes last and is
  // therefore destroyed first.
  palvex::testing::TempDir dir_;
  FileURL container_ = FileURL::path((dir_.path() / "Container").string(), true);
  palvex::testing::ManualMainQueue main_;
  std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
  std::shared_ptr<ExternalToolManager> manager_;
  std::shared_ptr<ConfigurationPublisher> publisher_;
  std::shared_ptr<SettingsStore> settings_;
  // Atomic because the store may ask for it on a worker thread while the test thread sets it.
  std::atomic<bool> office_{false};
  int invalidations_ = 0;
  std::unique_ptr<ExternalToolStore> store_;
};

TEST_F(ExternalToolStoreTest, TheFirstRefreshWritesOnlyWhatDiffersFromTheStoredSet) {
  struct Case {
    const char* name;
    std::optional<std::string> storedDocument;
    bool withTool;
    bool written;
  };
  const Case cases[] = {
      {"nothing found, nothing stored", std::nullopt, false, false},
      {"nothing found, the same set stored", R"({"schemaVersion":1,"tools":{},"preferences":{}})", false, false},
      {"a stored set of another schema version", R"({"schemaVersion":2,"tools":{},"preferences":{}})", false, true},
      {"a tool found", std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old store has to go before its folders are deleted, and the next one then starts from
    // the prepared document alone.
    store_.reset();
    fs::remove_all(dir_.path() / "Container");
    fs::remove_all(bin());
    if (c.storedDocument) {
      fs::create_directories(toolsFile().parent_path());
      writeFile(toolsFile(), *c.storedDocument);
    }
    if (c.withTool) addTool(T::qpdf, "11.9.1");
    const auto before = c.storedDocument ? std::optional(fs::last_write_time(toolsFile())) : std::nullopt;
    // Moves the file's time back by a day. A rewrite moments after the first write could otherwise
    // carry the same timestamp and go unnoticed.
    if (before) fs::last_write_time(toolsFile(), *before - 24h);

    auto& store = makeStore();
    EXPECT_FALSE(fs::exists(toolsFile()) && !c.storedDocument) << "construction writes nothing";
    std::vector<bool> refreshingSeen;
    auto observation =
        store.observe([&](const ExternalToolStore& value) { refreshingSeen.push_back(value.isRefreshing()); });
    refreshed();

    EXPECT_FALSE(store.isRefreshing());
    ASSERT_FALSE(refreshingSeen.empty());
    // The observer hears of the start as well as the end: the first call sees a refresh running,
    // the last one sees it over.
    EXPECT_EQ(refreshingSeen.front(), true);
    EXPECT_EQ(refreshingSeen.back(), false);
    // A file that was absent counts as written once it exists. One that was present counts when
    // its time is no longer the set-back one, so an identical stored set gives false.
    const bool written = fs::exists(toolsFile()) && (!before || fs::last_write_time(toolsFile()) != *before - 24h);
    EXPECT_EQ(written, c.written);
    if (!c.written) continue;
    EXPECT_EQ(stored(), store.installed());
    EXPECT_EQ(stored().schemaVersion, 1);
    if (c.withTool) {
      // A tool found in a search folder, and not under the tools root, is recorded with the
      // homebrew source.
      const InstalledTool expected{(bin() / "qpdf").string(), "11.9.1", ExternalToolSource::homebrew, {}};
      EXPECT_EQ(store.installation(T::qpdf), expected);
    }
  }
}

TEST_F(ExternalToolStoreTest, ARefreshAskedForWhileOneRunsRepeatsItOnceAndAnswersWithTheNewerLook) {
  addTool(T::qpdf);
  auto& store = makeStore();

  std::vector<std::string> answers;
  // Makes a callback that notes what the store knows at the moment it answers. The name is
  // captured by value, because the callback runs after this function has returned.
  const auto answer = [&](std::string name) {
    return
        [&, name] { answers.push_back(name + (store.installation(T::pandoc) ? " sees pandoc" : " without pandoc")); };
  };
  store.refresh(answer("first"));
  // The first round has looked and posted its answer, which waits for the main thread.
  ASSERT_TRUE(main_.awaitQueued(1));
  // Added after the first look: the first answer must miss pandoc, and the repeated round must
  // find it.
  addTool(T::pandoc, "3.1");
  store.refresh(answer("second"));
  store.refresh(answer("third"));
  EXPECT_EQ(probes(T::qpdf), 1) << "the later requests started nothing of their own";

  runUntil([&] { return answers.size() == 3; });
  // Runs whatever is still queued, so that a surplus third round would have a chance to show in
  // the counts below.
  main_.runPending();
  EXPECT_EQ(answers, (std::vector<std::string>{"first without pandoc", "second sees pandoc", "third sees pandoc"}));
  EXPECT_EQ(probes(T::qpdf), 2) << "two requests during the first round made one more round";
  EXPECT_EQ(probes(T::pandoc), 1);
  EXPECT_FALSE(store.isRefreshing());
  EXPECT_EQ(stored(), store.installed());
}

TEST_F(ExternalToolStoreTest, OneInstallTaskPerToolWhateverItsKind) {
  auto& store = makeStore();
  std::vector<Activity> seen;
  auto observation = store.observe([&](const ExternalToolStore& value) {
    if (seen.empty() || seen.back() != value.activity(T::sevenZip)) seen.push_back(value.activity(T::sevenZip));
  });

  // The first request takes the tool's one place. The next two, of other kinds, are dropped while
  // it runs, not queued behind it.
  store.install(T::sevenZip);
  store.installWithHomebrew(T::sevenZip);
  store.installPayload(T::sevenZip, "model.bin");
  store.installWithHomebrew(T::gifski);  // another tool's task runs beside it
  EXPECT_EQ(store.activity(T::sevenZip), Activity::installing(0.0));
  // A Homebrew install has no fraction to report, so its progress is empty, while a download
  // starts at 0.
  EXPECT_EQ(store.activity(T::gifski), Activity::installing(std::nullopt));
  EXPECT_TRUE(store.isInstalling(T::sevenZip));
  EXPECT_TRUE(store.isInstalling(T::gifski));

  // The built-in catalogue has no download for 7-Zip and this machine no brew.
  runUntil([&] { return !store.isInstalling(T::sevenZip) && !store.isInstalling(T::gifski) && !store.isRefreshing(); });
  EXPECT_EQ(store.activity(T::sevenZip), Activity::failed(ExternalToolError::noDownload(T::sevenZip).description()))
      << "the download install ran, not the Homebrew one asked for later";
  EXPECT_EQ(store.activity(T::gifski), Activity::failed(ExternalToolError::homebrewMissing().description()));
  // Exactly two states: a second task for the same tool would have added another installing entry
  // or another message.
  EXPECT_EQ(seen, (std::vector<Activity>{Activity::installing(0.0),
                                         Activity::failed(ExternalToolError::noDownload(T::sevenZip).description())}));

  store.dismissFailure(T::sevenZip);
  EXPECT_EQ(store.activity(T::sevenZip), Activity::idle());
  // Dismissing clears one tool's message and leaves the other tool's failure in place.
  EXPECT_TRUE(store.activities().contains(T::gifski));
}

TEST_F(ExternalToolStoreTest, InstallAndWaitAnswersFromARefreshAfterTheInstall) {
  // One store serves both cases, and their order matters: the second begins with the tool still
  // recorded from the first, although its file has been deleted.
  auto& store = makeStore();
  struct Case {
    const char* name;
    bool presentElsewhere;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"the install fails but the search folder has one", true, (bin() / "7zz").string()},
      // The record of the case before is out of date: the answer comes from a later look.
      {"the install fails and no other copy exists", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(bin());
    if (c.presentElsewhere) addTool(T::sevenZip, "23.01");
    std::vector<std::optional<FileURL>> answers;
    store.installAndWait(T::sevenZip, [&](std::optional<FileURL> executable) { answers.push_back(executable); });
    // A second caller joins the running task.
    store.installAndWait(T::sevenZip, [&](std::optional<FileURL> executable) { answers.push_back(executable); });
    // Both callers get an answer from the one task, so two entries are expected and both must
    // agree.
    runUntil([&] { return answers.size() == 2; });
    for (const auto& answer : answers) {
      EXPECT_EQ(answer ? std::optional(answer->path()) : std::nullopt, c.answer);
    }
    // The failed install stays visible even when an executable was found elsewhere: the answer
    // tells whether the tool can be used, the activity how the install went.
    EXPECT_EQ(store.activity(T::sevenZip).kind(), Activity::Kind::failed);
    // Clears leftover posts, so that they do not run in the middle of the next case.
    main_.runPending();
  }
}

TEST_F(ExternalToolStoreTest, CancellingWithoutARunningInstallChangesNothing) {
  auto& store = makeStore();
  store.cancelInstall(T::ffmpeg);
  EXPECT_TRUE(store.activities().empty());
  EXPECT_FALSE(store.isInstalling(T::ffmpeg));
}

TEST_F(ExternalToolStoreTest, RemovingAToolWeDidNotInstallShowsTheRefusalAndStillRefreshes) {
  // Placed in the search folder and not under the tools root, so the manager has to refuse to
  // remove it.
  addTool(T::gifsicle);
  auto& store = makeStore();
  bool done = false;
  store.uninstall(T::gifsicle, [&] { done = true; });
  // The callback comes although the removal was refused, so a caller waiting for it is not left
  // hanging.
  runUntil([&] { return done; });
  EXPECT_EQ(store.activity(T::gifsicle),
            Activity::failed(ExternalToolError::notInstalledByPalvex(T::gifsicle).description()));
  EXPECT_TRUE(store.installation(T::gifsicle).has_value()) << "the refresh ran";
}

TEST_F(ExternalToolStoreTest, AChosenExecutableIsCheckedBeforeTheSettingsChange) {
  L10n::ScopedTestMode keys;
  const fs::path good = addTool(T::ffmpeg, "7.1");
  // Moved out of the search folder, so the tool can be found through the chosen path and in no
  // other way.
  fs::rename(good, dir_.path() / "my-ffmpeg");
  const fs::path plain = dir_.path() / "plain-file";
  writeFile(plain, "not a program");
  fs::create_directories(dir_.path() / "a-folder");
  auto& store = makeStore();

  struct Case {
    const char* name;
    std::optional<fs::path> chosen;
    std::optional<std::string> storedPath;  // in the settings afterwards
    std::optional<ExternalToolError> error;
  };
  const std::string chosen = (dir_.path() / "my-ffmpeg").string();
  // The cases build on each other. The first stores a path, the three refused choices must leave
  // that same path in place, and the last one clears it.
  const Case cases[] = {
      {"an executable", dir_.path() / "my-ffmpeg", chosen, std::nullopt},
      {"a file that cannot run", plain, chosen, ExternalToolError::notExecutable("plain-file")},
      {"a folder", dir_.path() / "a-folder", chosen, ExternalToolError::notExecutable("a-folder")},
      {"a missing file", dir_.path() / "gone", chosen, ExternalToolError::notExecutable("gone")},
      {"none", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settingsBefore = fs::exists(dir_.path() / "Container" / "config" / "settings.json")
                                    ? readFile(dir_.path() / "Container" / "config" / "settings.json")
                                    : std::string();
    bool done = false;
    std::optional<FileURL> url;
    // Without a chosen file the url stays empty, which setCustomPath() takes as a request to clear
    // the path.
    if (c.chosen) url = FileURL::path(c.chosen->string());
    store.setCustomPath(url, T::ffmpeg, [&] { done = true; });
    runUntil([&] { return done; });

    EXPECT_EQ(store.customPath(T::ffmpeg), c.storedPath);
    if (c.error) {
      EXPECT_EQ(store.activity(T::ffmpeg), Activity::failed(c.error->description()));
      // Compares the whole text, so a refused choice may not touch any setting, not just the path.
      EXPECT_EQ(readFile(dir_.path() / "Container" / "config" / "settings.json"), settingsBefore);
    } else {
      // The last case follows three failures, so idle here also shows that an accepted change
      // removes the earlier message.
      EXPECT_EQ(store.activity(T::ffmpeg), Activity::idle());
    }
  }
  // Chosen, then cleared: the last refresh no longer finds it.
  EXPECT_FALSE(store.installation(T::ffmpeg).has_value());
}

TEST_F(ExternalToolStoreTest, AChosenExecutableIsWhereTheRefreshFindsTheTool) {
  const fs::path good = addTool(T::ffmpeg, "7.1");
  fs::rename(good, dir_.path() / "my-ffmpeg");
  auto& store = makeStore();
  bool done = false;
  store.setCustomPath(FileURL::path((dir_.path() / "my-ffmpeg").string()), T::ffmpeg, [&] { done = true; });
  runUntil([&] { return done; });
  // The same script that counts as homebrew in the search folder is recorded as custom when it is
  // found through the chosen path.
  const InstalledTool expected{(dir_.path() / "my-ffmpeg").string(), "7.1", ExternalToolSource::custom, {}};
  EXPECT_EQ(store.installation(T::ffmpeg), expected);
  EXPECT_EQ(stored().tools.at(T::ffmpeg), expected);
}

TEST_F(ExternalToolStoreTest, EverySlotChoiceIsStoredAndWritesTheToolsDocument) {
  auto& store = makeStore();
  struct Case {
    ToolChoice choice;
    ToolPreferences expected;
  };
  // Automatic is stored as the absence of an entry: going back to it empties the preferences
  // instead of adding a third kind of value.
  const Case cases[] = {
      {ToolChoice::tool(T::oxipng), ToolPreferences{{{ToolSlot::pngCompressor, ToolChoice::tool(T::oxipng)}}}},
      {ToolChoice::system(), ToolPreferences{{{ToolSlot::pngCompressor, ToolChoice::system()}}}},
      {ToolChoice::automatic(), ToolPreferences{}},
      {ToolChoice::automatic(), ToolPreferences{}},  // unchanged, written all the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice.rawValue());
    // Removed before each choice, so the file's existence afterwards proves that this very call
    // wrote it. Removing a file that is not there is no error.
    fs::remove(toolsFile());
    // Takes effect within the call: the checks below run without the main queue being run in
    // between.
    store.setPreference(c.choice, ToolSlot::pngCompressor);
    EXPECT_EQ(settings_->settings().toolPreferences, c.expected);
    EXPECT_EQ(store.preference(ToolSlot::pngCompressor), c.choice);
    EXPECT_EQ(store.installed().preferences, c.expected);
    ASSERT_TRUE(fs::exists(toolsFile()));
    EXPECT_EQ(stored().preferences, c.expected);
  }
}

TEST_F(ExternalToolStoreTest, ASlotOffersItsPresentCandidatesBetweenAutomaticAndSystem) {
  struct Case {
    const char* name;
    std::vector<T> present;
    ToolSlot slot;
    std::vector<ToolChoice> choices;
  };
  // A short name for the function that makes a choice from a tool, to keep the expected lists
  // readable.
  const auto tool = ToolChoice::tool;
  // The second case names oxipng first but expects pngquant first, so the order comes from the
  // slot and not from the order of adding. With no candidate the list is empty, without even
  // automatic and system.
  const Case cases[] = {
      {"PNG with only oxipng",
       {T::oxipng},
       ToolSlot::pngCompressor,
       {ToolChoice::automatic(), tool(T::oxipng), ToolChoice::system()}},
      {"PNG with both, in preference order",
       {T::oxipng, T::pngquant},
       ToolSlot::pngCompressor,
       {ToolChoice::automatic(), tool(T::pngquant), tool(T::oxipng), ToolChoice::system()}},
      {"JPEG with no candidate", {T::oxipng}, ToolSlot::jpegCompressor, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_.reset();
    fs::remove_all(bin());
    for (const T present : c.present) addTool(present);
    auto& store = makeStore();
    // The choices depend on which tools were found, so a refresh has to finish before they are
    // read.
    refreshed();
    EXPECT_EQ(store.choices(c.slot), c.choices);
  }
}

TEST_F(ExternalToolStoreTest, PollingRefreshesOnlyWhenWhatIsPresentChanged) {
  addTool(T::qpdf);
  auto& store = makeStore();
  int refreshes = 0;
  bool wasRefreshing = false;
  auto observation = store.observe([&](const ExternalToolStore& value) {
    // Counts changes from not refreshing to refreshing. The observer can be called several times
    // during one refresh, and those further calls must not add to the count.
    if (value.isRefreshing() && !wasRefreshing) ++refreshes;
    wasRefreshing = value.isRefreshing();
  });
  auto watching = store.watchForChanges(1s);
  // One poll after each second; the next second starts when the poll is over.
  const auto poll = [&] {
    scheduler_->advance(1s);
    // The timer for the next second is set when a poll is over, so one pending timer and no
    // refresh together mean that the poll and what it started are finished.
    runUntil([&] { return scheduler_->pendingCount() == 1 && !store.isRefreshing(); });
  };

  poll();
  EXPECT_EQ(refreshes, 1) << "no refresh had taken a fingerprint yet";
  poll();
  poll();
  EXPECT_EQ(refreshes, 1);
  // The single probe comes from the refresh of the first poll. The two quiet polls compare
  // fingerprints without starting the tool.
  EXPECT_EQ(probes(T::qpdf), 1) << "polls run no tool";

  addTool(T::pandoc);
  poll();
  EXPECT_EQ(refreshes, 2);
  EXPECT_TRUE(store.installation(T::pandoc).has_value());

  // Letting go of the handle ends the watching. Five more seconds would have allowed further
  // polls, but no timer is left and the count stays at 2.
  watching.reset();
  scheduler_->advance(5s);
  main_.runPending();
  EXPECT_EQ(scheduler_->pendingCount(), 0u);
  EXPECT_EQ(refreshes, 2);
}

TEST_F(ExternalToolStoreTest, AnOfficeSuiteChangeEmptiesTheApplicationCacheOncePerChange) {
  auto& store = makeStore();
  // Takes a first look at the tools, so that the polls below differ in the office answer alone.
  refreshed();
  const auto poll = [&] {
    bool done = false;
    store.pollOnce([&] { done = true; });
    runUntil([&] { return done; });
  };
  struct Step {
    bool installed;
    int invalidations;
  };
  // The first step matches the answer taken in makeStore(), so nothing is emptied. Going to true
  // makes 1, repeating it keeps 1, and going back to false makes 2: removal counts as a change
  // just as installation does.
  const Step steps[] = {{false, 0}, {true, 1}, {true, 1}, {true, 1}, {false, 2}, {false, 2}};
  for (const auto& step : steps) {
    office_ = step.installed;
    poll();
    EXPECT_EQ(store.hasLibreOffice(), step.installed);
    EXPECT_EQ(invalidations_, step.invalidations);
  }
}

}  // namespace
}  // namespace palvex
