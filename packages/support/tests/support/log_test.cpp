/*
 * Log calls are followed from the level check through to where a record ends up: an in-memory
 * capture, standard error or a journal socket. Most tests set PALVEX_LOG_LEVEL for a scope, open a
 * LogCapture, log through a category's logger and compare the captured records exactly. The level
 * is read from the environment while the process runs, so a changed variable takes effect on later
 * calls. The last tests use no capture and read the real output instead.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <system_error>
#include <thread>

#include "palvex/support/Error.hpp"
#include "palvex/support/Journal.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using palvex::testing::ScopedEnv;

namespace {

// Stands for an error that supplies its own domain and code. Its what() text must stay out of the
// log, which the exact record expected in ErrorRecordNamesTypeDomainAndCode proves.
class SampleError : public std::runtime_error, public ReportableError {
 public:
  explicit SampleError(std::int64_t code) : std::runtime_error("secret description"), code_(code) {}
  std::string errorDomain() const override { return "com.tomsel.palvex.sample"; }
  std::int64_t errorCode() const override { return code_; }

 private:
  std::int64_t code_;
};

// Keeps only the numbers, in the order recorded, so a whole run of levels can be compared at once.
std::vector<int> priorities(const LogCapture& capture) {
  std::vector<int> out;
  for (const auto& record : capture.records()) out.push_back(record.priority);
  return out;
}

}  // namespace

// A producer is called even when its record is then dropped, so callers pay for building the text
// and its side effects happen at any level. Three dropped calls bring the count to 3, and the
// recorded error makes it 4.
TEST(LogTest, ProducerRunsOnEveryCallEvenWhenTheLevelIsOff) {
  ScopedEnv level("PALVEX_LOG_LEVEL", "error");
  LogCapture capture;
  int calls = 0;
  auto produce = [&] {
    ++calls;
    return std::string("expensive");
  };
  Log::app().debug(produce);
  Log::app().info(produce);
  Log::app().debug(produce);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(capture.records().empty());

  Log::app().error(produce);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(capture.records(), (std::vector<LogRecord>{{LogCategory::app, 3, "expensive"}}));
}

// Priorities are the journal's, where a smaller number is more severe. Warning shares 3 with
// error, so the sequence skips 4.
TEST(LogTest, EachLevelHasItsJournalPriorityAndWarningEqualsError) {
  ScopedEnv level("PALVEX_LOG_LEVEL", "debug");
  LogCapture capture;
  const Log& log = Log::finder();
  log.debug([] { return std::string("same"); });
  log.info("same");
  log.notice("same");
  log.warning([] { return std::string("same"); });
  log.error("same");
  log.fault("same");
  EXPECT_EQ(priorities(capture), (std::vector<int>{7, 6, 5, 3, 3, 2}));
  const auto records = capture.records();
  EXPECT_EQ(records[3], records[4]);  // a warning and an error cannot be told apart
}

// Setting "warning" and "error" give the same result, because both levels have priority 3 and the
// threshold cannot part them. Names are matched with their case: "Warning" counts as unknown, and
// its leading 3 is the record about the setting itself.
TEST(LogTest, ThresholdComesFromTheEnvironment) {
  struct Case {
    std::optional<std::string> setting;
    std::vector<int> recorded;
  };
  // An unknown value records info and above, after one warning record about it.
  const Case cases[] = {
      {"debug", {7, 6, 5, 3, 3, 2}}, {"info", {6, 5, 3, 3, 2}},  {std::nullopt, {6, 5, 3, 3, 2}},
      {"verbose", {3, 6, 5, 3, 3, 2}}, {"notice", {5, 3, 3, 2}}, {"warning", {3, 3, 2}},
      {"warn", {3, 3, 2}},           {"error", {3, 3, 2}},      {"fault", {2}},
      {"critical", {2}},             {"Warning", {3, 6, 5, 3, 3, 2}},
  };
  // Each row gets a fresh capture. The two unknown values differ, which matters because a repeated
  // one is not reported again.
  for (const auto& c : cases) {
    ScopedEnv level("PALVEX_LOG_LEVEL", c.setting);
    LogCapture capture;
    for (LogLevel l : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::warning, LogLevel::error,
                       LogLevel::fault})
      Log::ipc().emit(l, "m");
    EXPECT_EQ(priorities(capture), c.recorded) << c.setting.value_or("(unset)");
  }
}

// The report comes before the first record let through under the new value, and is filed under the
// app category whichever logger was used. Emitting twice under "loud" yields one report and four
// records; "quiet" then adds one report and two records.
TEST(LogTest, AnUnknownLevelIsReportedOnceForEachNewValue) {
  LogCapture capture;
  const auto emitAll = [] {
    for (LogLevel l : {LogLevel::debug, LogLevel::info, LogLevel::error}) Log::file().emit(l, "m");
  };
  {
    ScopedEnv level("PALVEX_LOG_LEVEL", "loud");
    emitAll();
    emitAll();
    EXPECT_TRUE(isLogLevelEnabled(LogLevel::info));
    EXPECT_FALSE(isLogLevelEnabled(LogLevel::debug));
  }
  {
    ScopedEnv level("PALVEX_LOG_LEVEL", "quiet");
    emitAll();
  }
  const std::string warning =
      "PALVEX_LOG_LEVEL \"%s\" is not one of debug info notice warning warn error fault critical; recording info "
      "and above.";
  // The %s is only a marker, replaced here by hand to build the expected text.
  const auto about = [&](const char* value) {
    std::string text = warning;
    text.replace(text.find("%s"), 2, value);
    return LogRecord{LogCategory::app, 3, text};
  };
  const LogRecord info{LogCategory::file, 6, "m"};
  const LogRecord error{LogCategory::file, 3, "m"};
  EXPECT_EQ(capture.records(),
            (std::vector<LogRecord>{about("loud"), info, error, info, error, about("quiet"), info, error}));
}

// The record reads "message: Type domain#code", without the error's own description. ENOENT from
// the generic category gives generic#2. An out_of_range carries no domain or code, so it falls
// back to the app's domain with code 0.
TEST(LogTest, ErrorRecordNamesTypeDomainAndCode) {
  ScopedEnv level("PALVEX_LOG_LEVEL", std::nullopt);
  struct Case {
    std::string message;
    std::function<void()> raise;
    std::string expected;
  };
  const Case cases[] = {
      {"Cannot read", [] { throw std::system_error(ENOENT, std::generic_category()); },
       "Cannot read: system_error generic#2"},
      {"", [] { throw SampleError(-42); }, ": SampleError com.tomsel.palvex.sample#-42"},
      {"Bad", [] { throw DecodingError("no key"); }, "Bad: DecodingError com.tomsel.palvex#0"},
      {"Bad", [] { [[maybe_unused]] auto json = Json::parse("{"); }, "Bad: parse_error nlohmann.json#101"},
      {"Move", [] { std::filesystem::rename("/nonexistent/a", "/nonexistent/b"); },
       "Move: filesystem_error generic#2"},
      {"Odd", [] { throw std::out_of_range("x"); }, "Odd: out_of_range com.tomsel.palvex#0"},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    try {
      c.raise();
      ADD_FAILURE() << "no error thrown for " << c.expected;
    } catch (const std::exception& error) {
      // The error arrives as a std::exception reference, so the type name in the record has to
      // come from the object's dynamic type.
      Log::config().error(c.message, error);
    }
    EXPECT_EQ(capture.records(), (std::vector<LogRecord>{{LogCategory::config, 3, c.expected}}));
  }

  // At the fault threshold an error record is dropped, also when it is logged together with an
  // exception.
  ScopedEnv faultOnly("PALVEX_LOG_LEVEL", "fault");
  LogCapture capture;
  Log::config().error("dropped", SampleError(1));
  EXPECT_TRUE(capture.records().empty());
}

// The names must match in spelling and in order, since the loop pairs both lists by index. Every
// category also has to survive the way to its raw name and back.
TEST(LogTest, CategoriesHaveExactRawNames) {
  const std::vector<std::string> names = {"app",   "finder", "action",  "file",     "image",  "video",  "audio",
                                          "pdf",   "archive", "ai",     "purchase", "update", "config", "ipc"};
  // An assertion and not an expectation, because the loop below would index past the end of a
  // shorter list.
  ASSERT_EQ(allLogCategories().size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const LogCategory category = allLogCategories()[i];
    EXPECT_EQ(rawValue(category), names[i]);
    EXPECT_EQ(logCategoryFromRaw(names[i]), category);
    EXPECT_EQ(Log::forCategory(category).category(), category);
  }
  // Lookup is exact: case is not folded and spaces are not trimmed.
  for (const char* raw : {"App", "app ", "", "CONFIG", " ipc"}) EXPECT_FALSE(logCategoryFromRaw(raw)) << raw;
}

// Copies of a static logger share what lies beneath it, but constructing a Log for the same
// category makes a separate one.
TEST(LogTest, StaticLoggersAreMadeOnceAndCopiesShareThem) {
  const Log first = Log::config();
  const Log second = Log::config();
  EXPECT_TRUE(first.sharesLoggerWith(second));
  EXPECT_EQ(&Log::config(), &Log::config());
  EXPECT_FALSE(Log(LogCategory::config).sharesLoggerWith(first));
  EXPECT_FALSE(Log::app().sharesLoggerWith(first));
}

// Four threads with 50 records each must give 200, so none may be lost when they log at once. The
// innermost capture takes a record alone: "inner" never reaches the outer one, which receives
// again once the inner has ended.
TEST(LogTest, CaptureTakesRecordsOfAllThreadsAndNests) {
  ScopedEnv level("PALVEX_LOG_LEVEL", std::nullopt);
  LogCapture outer;
  {
    // The jthreads join as this vector is destroyed at the end of the block, so the count below is
    // taken after all of them have finished.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([] {
        for (int i = 0; i < 50; ++i) Log::video().info("tick");
      });
  }
  EXPECT_EQ(outer.records().size(), 200u);
  outer.clear();
  {
    LogCapture inner;
    Log::pdf().notice("inner");
    EXPECT_EQ(inner.messages(), std::vector<std::string>{"inner"});
  }
  Log::pdf().notice("outer");
  EXPECT_EQ(outer.messages(), std::vector<std::string>{"outer"});
}

// The percent sign must come out unchanged, so the message may not be used as a format string. A
// warning is printed with the word "error", in line with their shared priority.
TEST(LogTest, WritesToStandardErrorWithoutAJournal) {
  if (::access("/run/systemd/journal/socket", F_OK) == 0) GTEST_SKIP() << "a journal is running here";
  ScopedEnv level("PALVEX_LOG_LEVEL", std::nullopt);
  ::testing::internal::CaptureStderr();
  Log::archive().warning("disk 100% full");
  Log::archive().debug("not shown");
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("com.tomsel.palvex/archive error: disk 100% full\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("not shown"), std::string::npos);
}

// The variable sends records to standard error whether or not a journal runs, so this test needs
// no skip.
TEST(LogTest, WritesToStandardErrorWhenAskedEvenWithAJournal) {
  ScopedEnv level("PALVEX_LOG_LEVEL", std::nullopt);
  ScopedEnv toStderr("PALVEX_LOG_STDERR", "1");
  ::testing::internal::CaptureStderr();
  Log::ipc().error("open request URL failed");
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("com.tomsel.palvex/ipc error: open request URL failed\n"), std::string::npos) << output;
}

// The journal's native format, read back from a socket of the test's own:
// a record whose message holds a line break, and one too large for a
// datagram, which arrives as a sealed memory file.
TEST(LogTest, RecordsReachTheJournalInItsOwnFormat) {
  palvex::testing::TempDir dir;
  const std::string path = (dir / "journal").string();
  // A datagram socket keeps message boundaries, so one receive yields one record.
  const int journal = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(journal, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(journal, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Returns the record's bytes whichever way they came. MSG_DONTWAIT makes an absent record show
  // up as "nothing" instead of hanging the test; a local datagram is already queued once the send
  // has returned.
  const auto receive = [&] {
    std::string bytes(1 << 16, '\0');
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec data{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(journal, &message, MSG_DONTWAIT);
    if (n < 0) return std::string("nothing");
    bytes.resize(static_cast<std::size_t>(n));
    // SCM_RIGHTS means that a file descriptor came with the datagram, and the record is then in
    // that file.
    if (const cmsghdr* header = CMSG_FIRSTHDR(&message); header && header->cmsg_type == SCM_RIGHTS) {
      int file = -1;
      std::memcpy(&file, CMSG_DATA(header), sizeof file);
      // The write seal guarantees to the receiver that the contents can no longer change while
      // they are read.
      EXPECT_EQ(::fcntl(file, F_GET_SEALS) & F_SEAL_WRITE, F_SEAL_WRITE);
      bytes.clear();
      char buffer[4096];
      // Reads at explicit offsets, because a passed descriptor shares its file position with the
      // sender's, which may stand at the end after writing. The bytes gathered so far serve as the
      // next offset.
      for (ssize_t got; (got = ::pread(file, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
      ::close(file);
    }
    return bytes;
  };
  // The length as the format wants it, 64 bits with the lowest byte first: 9 becomes a byte of 9
  // and seven zero bytes.
  const auto length = [](std::uint64_t size) {
    std::string bytes;
    for (int i = 0; i < 8; ++i, size >>= 8) bytes.push_back(static_cast<char>(size & 0xff));
    return bytes;
  };

  // A value with a line break cannot use NAME=value, as the break would end the field. It is sent
  // as the name, a line break, the length, the value and a closing break; "two\nlines" counts 3 +
  // 1 + 5 = 9 bytes.
  ASSERT_TRUE(journal::send(path.c_str(), {"PRIORITY=3", "PALVEX_CATEGORY=ipc", "MESSAGE=two\nlines"}));
  EXPECT_EQ(receive(), "PRIORITY=3\nPALVEX_CATEGORY=ipc\nMESSAGE\n" + length(9) + "two\nlines\n");

  // One mebibyte without a line break, so the field keeps its NAME=value form and only the
  // transport differs.
  const std::string large(1 << 20, 'x');
  ASSERT_TRUE(journal::send(path.c_str(), {"PRIORITY=6", "MESSAGE=" + large}));
  EXPECT_EQ(receive(), "PRIORITY=6\nMESSAGE=" + large + "\n");

  // With no socket at the path, send reports failure by its result and does not throw.
  EXPECT_FALSE(journal::send((dir / "nobody").c_str(), {"MESSAGE=lost"}));
  ::close(journal);
}
