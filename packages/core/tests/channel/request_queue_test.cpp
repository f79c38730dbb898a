/*
 * Runs RequestQueue against real folders in a temporary container: enqueue writes a request file,
 * load and pending read it, claim moves it from requests to processed, and store writes a result
 * file under the same identifier. Tests look at the folders directly as well as at return values,
 * because what is left on disk matters as much as what is returned. Times are passed in as kNow or
 * set on the files, so expiry and purging do not wait for real time. Two tests use threads to
 * check that one claimer wins and that a listing does not disturb a writer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

using palvex::testing::namesIn;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using palvex::testing::readFile;
using palvex::testing::TempDir;
using palvex::testing::writeFile;

// A whole second, because records keep no fraction: requests dated by whole-second offsets from it
// compare equal after being written and read back.
const Date kNow = *parseISO8601("2026-03-01T12:00:00Z");

// Each call draws a new identifier, and so a new file name, so requests in one test do not
// overwrite each other.
ActionRequest makeRequest(Date createdAt, std::string action = "file.copyPath") {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = ActionID(std::move(action));
  request.context = PalvexContext::files({FileURL::path("/home/u/a.txt")}, FileKind::generic, SelectionMode::single);
  request.createdAt = createdAt;
  request.sourceVersion = "1.0";
  return request;
}

void setModificationTime(const fs::path& path, Date time) {
  const auto since = time.time_since_epoch();
  // Floor rather than truncation, because a timespec needs a non-negative nanosecond part even
  // before 1970: -1.5 s becomes -2 s plus 500,000,000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const timespec stamp{seconds.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()};
  const timespec times[2] = {stamp, stamp};
  // The flag stamps a link itself, not its target. A failed ASSERT returns from this helper only,
  // and the calling test goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A write lease on a file: while it is held, every other open of the file
// that must not block fails at once with EWOULDBLOCK, as opens fail for a
// while when the process runs out of descriptors. The holder is told of each
// such open with SIGIO, which ends a process by default: it is ignored while
// leases are held.
class WriteLeases {
 public:
  explicit WriteLeases(const std::vector<fs::path>& paths) {
    struct sigaction ignore {};
    // Set before the first lease is taken, so no open can raise SIGIO while its default action
    // still applies.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &previous_);
    for (const auto& path : paths) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      EXPECT_GE(fd, 0) << path;
      EXPECT_EQ(::fcntl(fd, F_SETLEASE, F_WRLCK), 0) << path << ": " << std::strerror(errno);
      // The descriptor stays open on purpose: closing it would give up the lease.
      fds_.push_back(fd);
    }
  }
  // Leases are given up before the old SIGIO action returns, so a late signal cannot end the test
  // process.
  ~WriteLeases() {
    for (const int fd : fds_) {
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      ::close(fd);
    }
    ::sigaction(SIGIO, &previous_, nullptr);
  }
  // A copy would release and close the same descriptors a second time, and by then their numbers
  // might belong to other files.
  WriteLeases(const WriteLeases&) = delete;
  WriteLeases& operator=(const WriteLeases&) = delete;

 private:
  std::vector<int> fds_;
  struct sigaction previous_ {};
};

// Members are built in the order declared, so container can use dir, and queue can use container.
// The path helpers spell out the folder names themselves instead of asking the queue, which pins
// the layout on disk.
struct QueueTest : ::testing::Test {
  TempDir dir;
  FileURL container = FileURL::path(dir.path().string(), true);
  RequestQueue queue{container};
  fs::path requests() const { return dir.path() / "requests"; }
  fs::path processed() const { return dir.path() / "processed"; }
  fs::path results() const { return dir.path() / "results"; }
  fs::path file(const fs::path& folder, const UUID& id) const { return folder / (id.string() + ".json"); }
};

TEST_F(QueueTest, EnqueuePendingClaimStorePurge) {
  EXPECT_EQ(queue.requestsDirectory(), container.appending("requests", true));
  EXPECT_EQ(queue.url(UUID()), container.appending("requests", true).appending("00000000-0000-0000-0000-000000000000.json"));

  const ActionRequest middle = makeRequest(kNow - 20s);
  const ActionRequest newest = makeRequest(kNow - 5s);
  const ActionRequest oldest = makeRequest(kNow - 300s);
  // Enqueued in neither age order, so the oldest-first list expected below has to come from
  // sorting by createdAt.
  for (const auto& request : {middle, newest, oldest}) queue.enqueue(request);

  // Written whole, by the one writer, and nothing else left in the folder.
  EXPECT_EQ(readFile(file(requests(), middle.id)), encodeRequest(middle));
  EXPECT_EQ(namesIn(requests()).size(), 3u);
  struct stat info {};
  ASSERT_EQ(::stat(requests().c_str(), &info), 0);
  // Only the owner may list, enter or change the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_EQ(queue.pending(kNow), (std::vector<ActionRequest>{oldest, middle, newest}));
  EXPECT_EQ(queue.load(middle.id, kNow), middle);

  // The first claim moves the file, so the second finds nothing to move and reports false. The
  // content in processed is unchanged, and load and pending no longer see the request.
  EXPECT_TRUE(queue.claim(middle));
  EXPECT_FALSE(queue.claim(middle));
  EXPECT_EQ(namesIn(processed()), std::set<std::string>{middle.id.string() + ".json"});
  EXPECT_EQ(readFile(file(processed(), middle.id)), encodeRequest(middle));
  EXPECT_EQ(queue.load(middle.id, kNow), std::nullopt);
  EXPECT_EQ(queue.pending(kNow), (std::vector<ActionRequest>{oldest, newest}));

  ActionResult result{middle.id, {FileURL::path("/home/u/a.txt")}, {}, {}, {}, 0.5};
  queue.store(result);
  result.warnings = {"second run"};
  queue.store(result);  // replaces the older result
  EXPECT_EQ(namesIn(results()), std::set<std::string>{middle.id.string() + ".json"});
  EXPECT_EQ(readFile(file(results(), middle.id)), encodeResult(result));

  // Ages against an injected "now": strictly more than the limit goes.
  const fs::path oldFolder = results() / "old-folder";
  fs::create_directories(oldFolder / "inner");
  writeFile(oldFolder / "inner" / "x", "x");
  writeFile(processed() / "young.json", "{}");
  // Times are set once the entries exist, since creating or writing them would stamp them anew. In
  // processed, the claimed file at 86401 s goes and young.json at exactly 86400 s stays. The old
  // folder is judged by its own time and removed with what is in it.
  setModificationTime(file(processed(), middle.id), kNow - 86401s);
  setModificationTime(processed() / "young.json", kNow - 86400s);
  setModificationTime(file(results(), middle.id), kNow - 86400s);
  setModificationTime(oldFolder, kNow - 86401s);
  queue.purge(86400, kNow);
  EXPECT_EQ(namesIn(processed()), std::set<std::string>{"young.json"});
  EXPECT_EQ(namesIn(results()), std::set<std::string>{middle.id.string() + ".json"});
  // Requests are never purged, however old their files.
  setModificationTime(file(requests(), oldest.id), kNow - 900000s);
  queue.purge(86400, kNow);
  EXPECT_EQ(namesIn(requests()).size(), 2u);
}

TEST_F(QueueTest, PendingAndLoadDropWhatCannotRun) {
  // No folder: nothing, and nothing created.
  EXPECT_TRUE(queue.pending(kNow).empty());
  EXPECT_EQ(queue.load(UUID::random(), kNow), std::nullopt);
  EXPECT_FALSE(fs::exists(requests()));

  // The edge request is exactly 600 s old and can still run. The two expired ones are a second
  // older: one is removed through load, the other through pending.
  const ActionRequest edge = makeRequest(kNow - 600s);
  const ActionRequest expired = makeRequest(kNow - 601s);
  const ActionRequest expiredToo = makeRequest(kNow - 601s);
  for (const auto& request : {edge, expired, expiredToo}) queue.enqueue(request);
  const UUID brokenID = UUID::random();
  writeFile(file(requests(), brokenID), "{\"id\":");
  writeFile(requests() / "notes.txt", "keep me");
  writeFile(requests() / ".0F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5.json.tmp-1", "{\"half");
  writeFile(requests() / "not-a-request.json", encodeRequest(makeRequest(kNow)));

  // load leaves a file that does not decode; it removes an expired one.
  EXPECT_EQ(queue.load(brokenID, kNow), std::nullopt);
  EXPECT_TRUE(fs::exists(file(requests(), brokenID)));
  EXPECT_EQ(queue.load(expired.id, kNow), std::nullopt);
  EXPECT_FALSE(fs::exists(file(requests(), expired.id)));
  EXPECT_EQ(queue.load(edge.id, kNow), edge);

  // The listing also clears what cannot run: the second expired request, the truncated file and
  // the .json file whose name is not an identifier. Files that do not end in .json, such as the
  // note and the half-written temporary, are left alone.
  EXPECT_EQ(queue.pending(kNow), std::vector<ActionRequest>{edge});
  EXPECT_EQ(namesIn(requests()), (std::set<std::string>{".0F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5.json.tmp-1",
                                                          edge.id.string() + ".json", "notes.txt"}));
}

// A request file is known by its name, which is what a claim moves: queued
// pairs each request with its file's identifier, whatever "id" it holds, and
// a name other than the canonical upper-case form the queue writes is no
// request file at all.
TEST_F(QueueTest, QueuedRequestsCarryTheirFilesIdentifier) {
  const ActionRequest named = makeRequest(kNow - 2s);
  queue.enqueue(named);
  ActionRequest mislabelled = makeRequest(kNow - 1s);
  // Saved before the next line overwrites it: the file is named after this identifier, while the
  // record inside will carry the identifier of the other request.
  const UUID fileID = mislabelled.id;
  mislabelled.id = named.id;
  writeFile(file(requests(), fileID), encodeRequest(mislabelled));
  std::string lower = UUID::random().string();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  writeFile(requests() / (lower + ".json"), encodeRequest(makeRequest(kNow)));

  EXPECT_EQ(queue.queued(kNow), (std::vector<QueuedRequest>{{named.id, named}, {fileID, mislabelled}}));
  // The lower-case name was removed by the listing, although its content was a valid request.
  EXPECT_FALSE(fs::exists(requests() / (lower + ".json")));

  // Claiming by file identifier moves the mislabelled file. Going by the "id" inside it would have
  // taken the other request, which is still pending at the end.
  EXPECT_TRUE(queue.claim(fileID));
  EXPECT_FALSE(queue.claim(fileID));
  EXPECT_EQ(namesIn(processed()), std::set<std::string>{fileID.string() + ".json"});
  EXPECT_EQ(queue.pending(kNow), std::vector<ActionRequest>{named});
}

TEST_F(QueueTest, PendingLeavesRequestsItCouldNotOpenForTheNextCall) {
  std::vector<ActionRequest> queued;
  std::vector<fs::path> files;
  for (int i = 0; i < 5; ++i) {
    queued.push_back(makeRequest(kNow - std::chrono::seconds(i)));
    queue.enqueue(queued.back());
    files.push_back(file(requests(), queued.back().id));
  }
  std::reverse(queued.begin(), queued.end());  // oldest first
  {
    // Held only inside this block. An open that fails for the moment must hide the requests
    // without deleting them, and once the leases end the same five files are listed again.
    const WriteLeases leases(files);
    EXPECT_TRUE(queue.pending(kNow).empty());
    EXPECT_EQ(namesIn(requests()).size(), 5u);
    EXPECT_EQ(queue.load(queued.front().id, kNow), std::nullopt);
  }
  EXPECT_EQ(queue.pending(kNow), queued);
}

TEST_F(QueueTest, ClaimNeverReplacesAndOneOfManyClaimersWins) {
  const ActionRequest request = makeRequest(kNow);
  queue.enqueue(request);
  fs::create_directories(processed());
  writeFile(file(processed(), request.id), "earlier");
  // The name is already taken in processed, and a plain rename would silently replace that file.
  // The claim has to fail instead and leave both files as they were.
  EXPECT_FALSE(queue.claim(request));
  EXPECT_EQ(readFile(file(processed(), request.id)), "earlier");
  EXPECT_EQ(readFile(file(requests(), request.id)), encodeRequest(request));
  fs::remove(file(processed(), request.id));

  constexpr int kThreads = 16;
  for (int round = 0; round < 10; ++round) {
    const ActionRequest contested = makeRequest(kNow);
    queue.enqueue(contested);
    std::atomic<int> wins{0};
    // Holds the threads until all 16 are ready, so their claims start close together and really
    // compete.
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        // Each thread has its own queue object, as separate processes would, so the single winner
        // cannot depend on state kept in one shared object.
        const RequestQueue own(container);
        start.arrive_and_wait();
        if (own.claim(contested)) ++wins;
      });
    // Joined before wins is read and before the locals the threads refer to go out of scope.
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(wins.load(), 1) << "round " << round;
    EXPECT_FALSE(fs::exists(file(requests(), contested.id)));
    EXPECT_TRUE(fs::exists(file(processed(), contested.id)));
  }
}

TEST_F(QueueTest, LinksAndOtherUsersFilesAreRefused) {
  const ActionRequest planted = makeRequest(kNow);
  const fs::path outside = dir.path() / "outside.json";
  writeFile(outside, encodeRequest(planted));
  fs::create_directories(requests());
  fs::create_symlink(outside, file(requests(), planted.id));

  // The target is a valid, current request, so the link is the only reason to refuse it. load and
  // claim leave the link where it is; the listing further down removes it.
  EXPECT_EQ(queue.load(planted.id, kNow), std::nullopt);
  EXPECT_FALSE(queue.claim(planted));
  EXPECT_TRUE(fs::is_symlink(file(requests(), planted.id)));
  EXPECT_TRUE(queue.pending(kNow).empty());
  // symlink_status looks at the link itself. A check that followed it would also report false if
  // the target had gone and the link had stayed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(file(requests(), planted.id))));  // the link went
  EXPECT_EQ(readFile(outside), encodeRequest(planted));                        // its target did not

  // A queue that accepts another user's files only refuses ours.
  const ActionRequest mine = makeRequest(kNow);
  queue.enqueue(mine);
  // The second argument is the owner the queue accepts. Asking for a different user gives a
  // mismatch without having to create files as someone else.
  const RequestQueue foreign(container, ::geteuid() + 1);
  EXPECT_EQ(foreign.load(mine.id, kNow), std::nullopt);
  EXPECT_FALSE(foreign.claim(mine));
  EXPECT_TRUE(fs::exists(file(requests(), mine.id)));
  // The refusals above left the file in place, so its real owner can still claim it.
  EXPECT_TRUE(queue.claim(mine));
}

TEST_F(QueueTest, FailedEnqueueWritesNothing) {
  writeFile(requests(), "a plain file where the folder belongs");
  EXPECT_THROW(queue.enqueue(makeRequest(kNow)), std::filesystem::filesystem_error);
  // Cleared so that the next failure comes from encoding the request and not from the blocked
  // folder.
  fs::remove(requests());

  ActionRequest unwritable = makeRequest(kNow);
  unwritable.parameter = InvocationParameter::option("\xff");
  EXPECT_THROW(queue.enqueue(unwritable), EncodingError);
  // Neither a request file nor a temporary may remain after the failure.
  EXPECT_TRUE(namesIn(requests()).empty());

  writeFile(results(), "in the way");
  EXPECT_THROW(queue.store(ActionResult{}), std::filesystem::filesystem_error);
}

TEST_F(QueueTest, RequestFilesOverTheCapAreRemovedUnread) {
  // Whitespace after the JSON pads a valid request to the size of each row.
  struct Case {
    const char* label;
    std::size_t size;
    bool kept;
  };
  // The cap itself is allowed; one byte more is not.
  for (const Case& c : {Case{"at the cap", RequestQueue::maxRequestSize, true},
                        Case{"one byte over", RequestQueue::maxRequestSize + 1, false},
                        Case{"far over", 10 * RequestQueue::maxRequestSize, false}}) {
    SCOPED_TRACE(c.label);
    fs::create_directories(requests());
    const ActionRequest request = makeRequest(kNow);
    std::string bytes = encodeRequest(request);
    // Trailing spaces keep the JSON valid, so size is the only difference between the rows.
    bytes.resize(c.size, ' ');
    // Through load (a request URL) and through a listing (a drain).
    writeFile(file(requests(), request.id), bytes);
    EXPECT_EQ(queue.load(request.id, kNow), c.kept ? std::optional(request) : std::nullopt);
    EXPECT_EQ(fs::exists(file(requests(), request.id)), c.kept);
    // Written again because load has already removed the file in the rows over the cap, and the
    // listing needs one to judge.
    writeFile(file(requests(), request.id), bytes);
    EXPECT_EQ(queue.pending(kNow), c.kept ? std::vector<ActionRequest>{request} : std::vector<ActionRequest>{});
    EXPECT_EQ(fs::exists(file(requests(), request.id)), c.kept);
    fs::remove_all(requests());
  }
  // The writer refuses what the reader would remove.
  ActionRequest oversized = makeRequest(kNow);
  // The option text alone fills the cap, so the JSON around it takes the record over.
  oversized.parameter = InvocationParameter::option(std::string(RequestQueue::maxRequestSize, 'a'));
  try {
    queue.enqueue(oversized);
    ADD_FAILURE() << "written";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::file_too_large);
  }
  EXPECT_TRUE(namesIn(requests()).empty());
}

TEST_F(QueueTest, ListingNeverDisturbsARequestBeingWritten) {
  constexpr int kCount = 100;
  std::atomic<bool> done{false};
  // pending deletes request files it cannot decode, so a half-written file under its final name
  // could be lost to this loop. The test passes only if a request appears under that name
  // complete.
  std::thread reader([&] {
    while (!done) (void)queue.pending(kNow);
  });
  int failures = 0;
  for (int i = 0; i < kCount; ++i) {
    try {
      queue.enqueue(makeRequest(kNow));
    } catch (const std::exception&) {
      ++failures;
    }
  }
  // Must come before join, or the reader would loop for ever.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  // The full count shows that the concurrent listings removed none of the requests.
  EXPECT_EQ(queue.pending(kNow).size(), static_cast<std::size_t>(kCount));
}

TEST_F(QueueTest, StaleTemporariesOfTheWritersAreRemovedFromTheQueueFolders) {
  const ActionRequest request = makeRequest(kNow);
  queue.enqueue(request);
  fs::create_directories(results());
  fs::create_directories(processed());
  // Makes a temporary named like the queue's own, a dot, the final name, ".tmp-" and a unique
  // part, then backdates it. The time is set after writing because writing would refresh it.
  auto leftover = [&](const fs::path& folder, const std::string& of, std::chrono::seconds age) {
    const std::string name = "." + of + ".tmp-" + UUID::random().string();
    writeFile(folder / name, "{");
    setModificationTime(folder / name, kNow - age);
    return name;
  };
  // This leftover is named after a request that is still queued: at 61 s it goes, but the finished
  // file beside it must stay. The 30 s one may still be in use by a writer and is kept.
  leftover(requests(), request.id.string() + ".json", 61s);
  leftover(results(), UUID::random().string() + ".json", 3600s);
  const std::string young = leftover(requests(), UUID::random().string() + ".json", 30s);
  const std::string claimed = leftover(processed(), UUID::random().string() + ".json", 3600s);

  queue.removeStaleTemporaries(kNow);
  EXPECT_EQ(namesIn(requests()), (std::set<std::string>{young, request.id.string() + ".json"}));
  EXPECT_TRUE(namesIn(results()).empty());
  EXPECT_EQ(namesIn(processed()), std::set<std::string>{claimed});  // nothing writes there; purge clears it
  EXPECT_EQ(queue.load(request.id, kNow), request);
}

TEST_F(QueueTest, DatesAtTheEndsOfTheClockNeitherOverflowNorLinger) {
  const ActionRequest ancient = makeRequest(*parseISO8601("1700-01-01T00:00:00Z"));
  const ActionRequest latest = makeRequest(*parseISO8601("2262-04-11T23:47:16Z"));
  for (const auto& request : {ancient, latest}) queue.enqueue(request);
  const UUID tooLateID = UUID::random();
  std::string tooLate = encodeRequest(makeRequest(kNow));
  // The date is exactly 20 characters long, so only its value changes and the rest of the record
  // stays valid.
  tooLate.replace(tooLate.find("2026-03-01T12:00:00Z"), 20, "2300-01-01T00:00:00Z");
  writeFile(file(requests(), tooLateID), tooLate);

  // The 1700 request has expired and the 2300 one does not decode, so the listing removes both.
  // The 2262 request lies in the future and stays.
  EXPECT_EQ(queue.pending(kNow), std::vector<ActionRequest>{latest});
  EXPECT_EQ(namesIn(requests()), std::set<std::string>{latest.id.string() + ".json"});

  // File times reach beyond the clock's range (as far as the file system keeps them).
  fs::create_directories(processed());
  struct Row {
    const char* name;
    // Plain seconds instead of a Date, because 1600 and 2400 lie outside what a Date can hold.
    std::int64_t seconds;  // since 1970
    bool purged;
  };
  // The two early times are far older than a day and the two late ones lie after kNow. A file
  // system that clamps a time to its own limit still leaves it on the same side, so the expected
  // outcome holds.
  const Row rows[] = {
      {"1600.json", -11676096000, true},
      {"1901.json", -2147483648, true},
      {"2400.json", 13569465600, false},
      {"2440.json", 14831769600, false},
  };
  for (const auto& row : rows) {
    writeFile(processed() / row.name, "{}");
    const timespec stamp{row.seconds, 0};
    const timespec times[2] = {stamp, stamp};
    // Called directly because setModificationTime takes a Date, which cannot carry these values.
    ASSERT_EQ(::utimensat(AT_FDCWD, (processed() / row.name).c_str(), times, 0), 0) << row.name;
  }
  queue.purge(86400, kNow);
  for (const auto& row : rows) EXPECT_EQ(fs::exists(processed() / row.name), !row.purged) << row.name;
}

}  // namespace
}  // namespace palvex
