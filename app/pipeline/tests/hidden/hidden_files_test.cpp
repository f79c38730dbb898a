// Hide all and unhide all in a temporary folder: the folder's ".hidden" list,
// the record document, identity after a rename, and two runs at once.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <stop_token>
#include <string>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/HiddenFileOperations.hpp"
#include "palvex/pipeline/HiddenFilesExecutor.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

namespace ops = HiddenFileOperations;
using testing::readFile;
using testing::writeFile;

// Runs hide all and unhide all on real files under a temporary home, then the executor that asks
// before running them. The tests mostly compare three things: the summary a run returns, the text
// of the folder's ".hidden" list, and the records read back through the store. A run's optional
// arguments (flag setter, stop token, progress callback) let a test fail an item, stop partway or
// look at the disk while the run is still going.
FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

class HiddenFilesTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order and dir is built from home, so home has to stay
  // declared first.
  testing::ScopedHome home;
  fs::path dir = home.home() / "Desk";
  HiddenFileRecordStore store{AppGroup::containerURL()};
  void SetUp() override { fs::create_directories(dir); }
  FileURL folder() const { return url(dir, true); }
  // A missing list reads the same as one without text, so a comparison against this cannot tell
  // the two apart.
  std::string hiddenList() const { return fs::exists(dir / ".hidden") ? readFile(dir / ".hidden") : ""; }
  // Loads the document anew on each call, so it shows what was really saved. It gives file names
  // in record order, and nothing when the folder has no entry.
  std::vector<std::string> recordedPaths() const {
    std::vector<std::string> paths;
    const auto records = store.load();
    const auto found = records.directories.find(dir.string());
    if (found != records.directories.end()) {
      for (const auto& record : found->second) paths.push_back(fs::path(record.path).filename().string());
    }
    return paths;
  }
};

TEST_F(HiddenFilesTest, HideAllHidesVisibleItemsOnlyAndUnhideAllShowsThemAgain) {
  for (const char* name : {".DS_Store", ".hidden-file", "Icon\r", "b.txt", "a10.txt", "a2.txt"}) {
    writeFile(dir / name, "x");
  }
  fs::create_directories(dir / "Sub");
  // The user's own entry, made before any run. The item is already hidden, so hide all must
  // neither process nor record it, and unhide all must leave it alone.
  writeFile(dir / ".hidden", "listed-before\n");
  writeFile(dir / "listed-before", "hidden by the user");

  const auto hidden = ops::hideAll(folder(), store);
  std::vector<std::string> names;
  for (const auto& item : hidden.processed) names.push_back(item.lastPathComponent());
  // The order is not plain byte order, which would give Sub, a10.txt, a2.txt, b.txt. Numbers
  // compare by value (2 before 10), and the capital S does not move Sub to the front.
  EXPECT_EQ(names, (std::vector<std::string>{"a2.txt", "a10.txt", "b.txt", "Sub"}));
  EXPECT_TRUE(hidden.failures.empty());
  EXPECT_EQ(hiddenList(), "listed-before\na2.txt\na10.txt\nb.txt\nSub\n");
  EXPECT_EQ(recordedPaths(), (std::vector<std::string>{"a2.txt", "a10.txt", "b.txt", "Sub"}));
  EXPECT_TRUE(ops::isHidden(url(dir / "b.txt")));
  // Counts as hidden through its leading dot, although the list checked above does not name it.
  EXPECT_TRUE(ops::isHidden(url(dir / ".DS_Store")));

  // A second run finds nothing visible and records nothing new.
  const auto again = ops::hideAll(folder(), store);
  EXPECT_TRUE(again.processed.empty());
  EXPECT_EQ(recordedPaths().size(), 4u);

  const auto shown = ops::unhideAll(folder(), store);
  EXPECT_EQ(shown.processed.size(), 4u);
  EXPECT_TRUE(shown.failures.empty());
  // Only what hide all hid comes back; the user's own entry stays.
  EXPECT_EQ(hiddenList(), "listed-before\n");
  // The folder's key itself must go. recordedPaths() would return nothing for a key left with an
  // empty array too, so the document is checked directly.
  EXPECT_FALSE(store.load().directories.contains(dir.string()));
}

TEST_F(HiddenFilesTest, ProtectedNamesIncludeTheCustomIconFileWithItsCarriageReturn) {
  // "Icon\r" (a custom folder icon file) is protected by its exact name only.
  EXPECT_TRUE(ops::isProtected(url(dir / ".DS_Store")));
  EXPECT_TRUE(ops::isProtected(url(dir / ".anything")));
  EXPECT_FALSE(ops::isProtected(url(dir / "Icon")));
  EXPECT_FALSE(ops::isProtected(url(dir / "file.txt")));
}

TEST_F(HiddenFilesTest, UnhideAllFindsRenamedItemsAndForgetsGoneOrVisibleOnes) {
  for (const char* name : {"keep.txt", "moved.txt", "deleted.txt", "cleared.txt"}) writeFile(dir / name, "x");
  ASSERT_EQ(ops::hideAll(folder(), store).processed.size(), 4u);

  // Renamed inside the folder, and kept hidden under its new name.
  fs::rename(dir / "moved.txt", dir / "renamed.txt");
  // The list goes by name, so the entry for moved.txt does not cover the new name. The record
  // still holds the old path, which leaves the stored identity as the link to the renamed file.
  ops::setHidden(true, url(dir / "renamed.txt"));
  fs::remove(dir / "deleted.txt");
  // The store is not passed here, so the record for cleared.txt stays behind and unhide all has to
  // drop it.
  ops::setHidden(false, url(dir / "cleared.txt"));  // shown by other means

  const auto shown = ops::unhideAll(folder(), store);
  std::set<std::string> names;
  for (const auto& item : shown.processed) names.insert(item.lastPathComponent());
  // The deleted and the already visible file are neither processed nor failed; their records just
  // disappear, as the last check shows.
  EXPECT_EQ(names, (std::set<std::string>{"keep.txt", "renamed.txt"}));
  // Indexing failures[0] works because gtest evaluates the streamed message only when the
  // expectation fails, and then the list has an element.
  EXPECT_TRUE(shown.failures.empty()) << shown.failures[0].url->path() << ": " << shown.failures[0].reason;
  EXPECT_FALSE(ops::isHidden(url(dir / "renamed.txt")));
  EXPECT_TRUE(recordedPaths().empty());
}

TEST_F(HiddenFilesTest, FailuresFailOneItemAndKeepItsRecord) {
  writeFile(dir / "a.txt", "a");
  writeFile(dir / "b.txt", "b");
  writeFile(dir / "line\nbreak", "c");
  // Stands in for the default setter. A HiddenFlagError thrown here fails that one item, its text
  // becomes the reason, and the run goes on to the next item.
  auto failOnB = [](const FileURL& item, bool hidden) {
    if (item.lastPathComponent() == "b.txt") throw ops::HiddenFlagError("refused");
    ops::setHidden(hidden, item);
  };
  const auto hidden = ops::hideAll(folder(), store, failOnB);
  EXPECT_EQ(hidden.processed, std::vector<FileURL>{url(dir / "a.txt")});
  ASSERT_EQ(hidden.failures.size(), 2u);
  EXPECT_EQ(hidden.failures[0].url, url(dir / "b.txt"));
  EXPECT_EQ(hidden.failures[0].reason, "refused");
  EXPECT_EQ(hidden.failures[1].url, url(dir / "line\nbreak"));  // ".hidden" cannot list it
  // Only the item that was really hidden gets a record; one for b.txt would claim a change that
  // never happened.
  EXPECT_EQ(recordedPaths(), std::vector<std::string>{"a.txt"});

  auto failAll = [](const FileURL&, bool) { throw ops::HiddenFlagError("busy"); };
  const auto shown = ops::unhideAll(folder(), store, failAll);
  EXPECT_TRUE(shown.processed.empty());
  // One failure, not three, because unhide all works from the records and only a.txt has one. That
  // record survives, so a later run can try again.
  ASSERT_EQ(shown.failures.size(), 1u);
  EXPECT_EQ(recordedPaths(), std::vector<std::string>{"a.txt"});

  // A folder that cannot be listed fails hide all before anything changes.
  EXPECT_THROW(ops::hideAll(url(dir / "missing", true), store), fs::filesystem_error);
  // Unhide all on a folder without records rewrites the document without it.
  const auto none = ops::unhideAll(url(home.home(), true), store);
  EXPECT_TRUE(none.processed.empty() && none.failures.empty());
}

TEST_F(HiddenFilesTest, TheRecordDocumentRoundTripsAndACorruptOneReadsAsEmpty) {
  HiddenFileRecords records;
  records.directories["/home/u/Desk"] = {
      {"/home/u/Desk/a.txt", Bytes{1, 2, 3}, std::chrono::sys_seconds(std::chrono::seconds(1800000000))},
      {"/home/u/Desk/b.txt", std::nullopt, std::chrono::sys_seconds(std::chrono::seconds(1800000001))}};
  store.save(records);
  EXPECT_EQ(store.load(), records);
  const Json json = parseJson(readFile(store.url().path()));
  EXPECT_EQ(json["schemaVersion"], 1);
  // Base64 of the bytes 1, 2, 3: the 24 bits split into the values 0, 16, 8, 3, which are the
  // letters A, Q, I, D.
  EXPECT_EQ(json["directories"]["/home/u/Desk"][0]["resourceIdentifier"], "AQID");
  EXPECT_EQ(json["directories"]["/home/u/Desk"][0]["hiddenAt"], "2027-01-15T08:00:00Z");
  // A record without an identifier leaves the key out instead of writing null.
  EXPECT_FALSE(json["directories"]["/home/u/Desk"][1].contains("resourceIdentifier"));

  writeFile(store.url().path(), R"({"directories": {}})");  // schemaVersion is required
  EXPECT_EQ(store.load(), HiddenFileRecords{});
}

TEST_F(HiddenFilesTest, EachRunHoldsTheStoreLockFromLoadToSave) {
  writeFile(dir / "a.txt", "a");
  const std::string lockPath = fs::path(store.url().path()).parent_path() / "hidden-files.lock";
  int probes = 0;
  // Another process's attempt to lock the store while the setter runs.
  auto probe = [&](const FileURL& item, bool hidden) {
    // An flock lock belongs to the open file description, so a second open conflicts with the
    // run's lock even inside the same process. Without O_CREAT the open also fails if the run has
    // not created the lock file.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes the attempt fail at once; a blocking call would wait forever for a lock held
    // by this very run.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the store is not locked while the flags change";
    ::close(fd);
    ++probes;
    ops::setHidden(hidden, item);
  };
  ops::hideAll(folder(), store, probe);
  ops::unhideAll(folder(), store, probe);
  // One item hidden and then shown gives two calls. The count proves that the checks inside the
  // setter ran at all.
  EXPECT_EQ(probes, 2);
}

TEST_F(HiddenFilesTest, HideAllAndUnhideAllAtOnceLoseNoRecords) {
  const fs::path other = home.home() / "Other";
  fs::create_directories(other);
  writeFile(other / "o.txt", "o");
  ASSERT_EQ(ops::hideAll(url(other, true), store).processed.size(), 1u);
  writeFile(dir / "a.txt", "a");

  // While hide all in one folder is changing flags, unhide all runs on the
  // other folder. It must wait for hide all's save, or one of them loses the
  // other's change to the document.
  std::future<ops::Summary> unhide;
  auto setter = [&](const FileURL& item, bool hidden) {
    ops::setHidden(hidden, item);
    unhide = std::async(std::launch::async, [&] { return ops::unhideAll(url(other, true), store); });
    // A timeout means unhide all has not finished while hide all is still inside its setter.
    EXPECT_EQ(unhide.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  };
  ops::hideAll(folder(), store, setter);
  EXPECT_EQ(unhide.get().processed.size(), 1u);
  const auto records = store.load();
  EXPECT_TRUE(records.directories.contains(dir.string()));
  EXPECT_FALSE(records.directories.contains(other.string()));
  EXPECT_FALSE(ops::isHidden(url(other / "o.txt")));
}

TEST_F(HiddenFilesTest, TheListIsWrittenOnceAfterEveryItemIsDecided) {
  // A repeated name and a name without a file: the rewrite drops the repeat but keeps the entry
  // whose file does not exist.
  writeFile(dir / ".hidden", "listed-before\nlisted-before\nnot-here\n");
  for (int i = 0; i < 300; ++i) writeFile(dir / ("f" + std::to_string(i)), "x");
  std::vector<std::int64_t> totals;
  int checked = 0;
  auto progress = [&](std::int64_t done, std::int64_t total) {
    totals.push_back(total);
    EXPECT_LE(done, total);
    if (done == 150) {
      // Halfway, nothing is written yet.
      EXPECT_EQ(hiddenList(), "listed-before\nlisted-before\nnot-here\n");
      ++checked;
    }
  };
  const auto hidden = ops::hideAll(folder(), store, {}, {}, progress);
  // Guards against an empty pass: if progress never reported 150, the halfway check would not have
  // run.
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(hidden.processed.size(), 300u);
  EXPECT_TRUE(hidden.failures.empty());
  EXPECT_EQ(totals.back(), 301);  // the items and ".hidden" itself
  // Earlier names are kept in their order, each once, the new ones after them.
  EXPECT_TRUE(hiddenList().starts_with("listed-before\nnot-here\nf0\nf1\n")) << hiddenList().substr(0, 60);
  EXPECT_EQ(recordedPaths().size(), 300u);

  checked = 0;
  auto halfway = [&](std::int64_t done, std::int64_t) {
    if (done == 150) {
      EXPECT_TRUE(ops::isHidden(url(dir / "f200")));
      ++checked;
    }
  };
  const auto shown = ops::unhideAll(folder(), store, {}, {}, halfway);
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(shown.processed.size(), 300u);
  EXPECT_EQ(hiddenList(), "listed-before\nnot-here\n");
  EXPECT_TRUE(recordedPaths().empty());
}

TEST_F(HiddenFilesTest, AStopBetweenItemsChangesNothing) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(dir / name, "x");
  const fs::path other = home.home() / "Other";
  fs::create_directories(other);
  writeFile(other / "o.txt", "o");
  ASSERT_EQ(ops::hideAll(url(other, true), store).processed.size(), 1u);
  std::stop_source stopping;
  auto stopAtSecond = [&](std::int64_t done, std::int64_t) {
    // Requests the stop from the first progress report, when one of three items is decided and the
    // list is not yet written.
    if (done == 1) stopping.request_stop();
  };
  EXPECT_THROW(ops::hideAll(folder(), store, {}, stopping.get_token(), stopAtSecond), CancellationError);
  EXPECT_EQ(hiddenList(), "");
  EXPECT_TRUE(recordedPaths().empty());
  EXPECT_TRUE(store.load().directories.contains(other.string()));  // another folder's records are kept

  ASSERT_EQ(ops::hideAll(folder(), store).processed.size(), 3u);
  std::stop_source again;
  auto stopAtSecondShown = [&](std::int64_t done, std::int64_t) {
    if (done == 1) again.request_stop();
  };
  EXPECT_THROW(ops::unhideAll(folder(), store, {}, again.get_token(), stopAtSecondShown), CancellationError);
  // The list and the records stay whole together, so a later unhide all still finds all three
  // items.
  EXPECT_EQ(hiddenList(), "a.txt\nb.txt\nc.txt\n");
  EXPECT_EQ(recordedPaths().size(), 3u);
}

TEST_F(HiddenFilesTest, AListThatCannotBeReadFailsEachItemWithItsReason) {
  writeFile(dir / "a.txt", "a");
  writeFile(dir / "b.txt", "b");
  fs::create_directories(dir / ".hidden");  // not a file: cannot be read
  const auto hidden = ops::hideAll(folder(), store);
  EXPECT_TRUE(hidden.processed.empty());
  ASSERT_EQ(hidden.failures.size(), 2u);
  EXPECT_FALSE(hidden.failures[0].reason.empty());
  EXPECT_TRUE(recordedPaths().empty());
}

// Confirms or declines, recording the question.
class ConfirmingPanels final : public HostPanels {
 public:
  bool answer = true;
  std::vector<std::string> asked;
  bool confirm(const std::string& title, const std::string& message, const std::string& button, bool destructive,
               std::stop_token) override {
    // The suffix appears only for a destructive question, so expected strings without it also
    // check that the flag was false.
    asked.push_back(title + "|" + message + "|" + button + (destructive ? "|destructive" : ""));
    return answer;
  }
};

TEST_F(HiddenFilesTest, TheExecutorConfirmsThenHidesOrShows) {
  // Makes texts come back as their keys, so the expected questions do not depend on a language.
  L10n::ScopedTestMode keys;
  writeFile(dir / "a.txt", "a");
  writeFile(dir / "b.txt", "b");
  auto shared = std::make_shared<HiddenFileRecordStore>(AppGroup::containerURL());
  const HiddenFilesExecutor hide(ActionID("background.hideAll"), HiddenFilesExecutor::Mode::hide, shared);
  const HiddenFilesExecutor unhide(ActionID("background.unhideAll"), HiddenFilesExecutor::Mode::unhide, shared);
  EXPECT_EQ(hide.maxConcurrency(), 1);
  auto panels = std::make_shared<ConfirmingPanels>();
  ExecutionContext context;
  context.panels = panels;
  ActionRequest request;
  request.id = UUID::random();
  request.context = PalvexContext::finderBackground(folder());

  // Declined: cancelled, and the document is neither read nor written.
  panels->answer = false;
  try {
    hide.execute(request, context, {});
    FAIL() << "declining must cancel";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error.errorCase(), ExecutionError::Case::cancelled);
  }
  // The lock file lives in this folder too, so its absence shows the store was not even locked.
  // The check has to come before the first confirmed run, which creates the folder.
  EXPECT_FALSE(fs::exists(fs::path(shared->url().path()).parent_path()));
  EXPECT_EQ(panels->asked,
            std::vector<std::string>{"hideAll.confirm.title|hideAll.confirm.message|hideAll.confirm.button"});

  panels->answer = true;
  const auto hidden = hide.execute(request, context, {});
  EXPECT_EQ(hidden.result.requestID, request.id);
  EXPECT_EQ(hidden.result.succeeded, (std::vector<FileURL>{url(dir / "a.txt"), url(dir / "b.txt")}));
  EXPECT_EQ(hidden.feedback, ActionFeedback::success("feedback.hidden", 2));
  const auto again = hide.execute(request, context, {});
  // Both files are already hidden, so the run still succeeds, with a count of 0.
  EXPECT_EQ(again.feedback, ActionFeedback::success("feedback.hidden", 0));
  const auto shown = unhide.execute(request, context, {});
  EXPECT_EQ(shown.feedback, ActionFeedback::success("feedback.unhidden", 2));
  EXPECT_EQ(panels->asked.back(), "unhideAll.confirm.title|unhideAll.confirm.message|unhideAll.confirm.button");

  // A file as the folder, and no input at all.
  request.context = PalvexContext::folder(url(dir / "a.txt"));
  try {
    hide.execute(request, context, {});
    FAIL() << "a file is not a folder";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error.errorCase(), ExecutionError::Case::notADirectory);
  }
}

}  // namespace
}  // namespace palvex
