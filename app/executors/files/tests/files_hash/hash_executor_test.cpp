// Checksums: every algorithm against the system's md5sum, sha1sum and
// sha256sum on small fixtures (empty, short, several blocks), the result
// panel and clipboard for one and several files, unreadable files,
// unsupported options, progress and cancellation between blocks.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/files/HashExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/platform/HeapRelease.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using Algorithm = HashExecutor::Algorithm;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

// The parameter is optional so that tests can also send a request that names no algorithm.
ActionRequest hashRequest(std::vector<FileURL> urls, std::optional<InvocationParameter> parameter) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "file.hash";
  request.context = PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  request.parameter = std::move(parameter);
  return request;
}

// The digest the system's tool prints for the file.
std::string toolDigest(const std::string& tool, const fs::path& path) {
  // The quotes keep a path with spaces, such as the fixture "one block", together as one argument.
  // They work only for paths without a single quote.
  const std::string command = tool + " '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  // The text takes the place of a digest, so the comparison in the test fails and shows the
  // reason.
  if (!pipe) return "popen failed";
  char buffer[256] = {};
  // Reads at most 255 bytes, which leaves room for the digest and the start of the path.
  const std::size_t count = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  const std::string output(buffer, count);
  // The tools print the digest, then a space and the path, so the part before the first space is
  // the digest. Without output find gives npos and the result is empty, which matches no digest.
  return output.substr(0, output.find(' '));
}

std::string randomBytes(std::size_t count) {
  // A fixed seed gives the same bytes in every run, so a failure can be repeated. It also means
  // that a shorter result is the beginning of a longer one.
  std::mt19937 random(42);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// GoogleTest builds this anew for each test, so the clipboard, panel and progress records start
// empty. Within one test they add up over several execute calls.
class HashExecutorTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TestContext doubles;
  const HashExecutor executor{"file.hash"};
  L10n::ScopedTestMode keys;
};

TEST_F(HashExecutorTest, EveryAlgorithmMatchesTheSystemTools) {
  const std::size_t block = HashExecutor::blockSize;
  // The sizes cover the edges of the read loop: no data, less than a block, exactly one block, and
  // two full blocks followed by a partial one.
  const std::vector<std::pair<std::string, std::string>> fixtures = {
      {"empty", ""},
      {"abc.txt", "abc"},
      {"one block", randomBytes(block)},
      {"blocks and a bit", randomBytes(2 * block + 12345)},
  };
  for (const auto& [name, bytes] : fixtures) testing::writeFile(dir / name, bytes);

  // The lengths are in hex digits, two for each byte: 16 bytes give 32 for MD5, 20 give 40 for
  // SHA-1 and 32 give 64 for SHA-256.
  const std::vector<std::tuple<Algorithm, std::string, std::size_t>> algorithms = {
      {Algorithm::md5, "md5sum", 32}, {Algorithm::sha1, "sha1sum", 40}, {Algorithm::sha256, "sha256sum", 64}};
  for (const auto& [algorithm, tool, length] : algorithms) {
    for (const auto& fixture : fixtures) {
      SCOPED_TRACE(tool + " " + fixture.first);
      const std::string digest = HashExecutor::digest((dir / fixture.first).string(), algorithm);
      EXPECT_EQ(digest.size(), length);
      EXPECT_EQ(digest, toolDigest(tool, dir / fixture.first));
    }
  }
  // The standard digest of empty input, independent of any tool.
  EXPECT_EQ(HashExecutor::digest((dir / "empty").string(), Algorithm::sha256),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Many small files with malloc's thresholds pinned as the program pins them:
// a block made and freed per file would be given back and faulted in again
// for every file (a MiB is 256 pages); one buffer for the request, as large
// as the files need, is faulted in once.
TEST_F(HashExecutorTest, ManySmallFilesFaultInTheirBufferOnce) {
  ASSERT_TRUE(HeapRelease::fixThresholds());
  constexpr int kFiles = 200;
  std::vector<FileURL> urls;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path file = dir / ("small-" + std::to_string(i));
    // Sizes rise from 1024 bytes to 1024 + 199 * 15 = 4009, so the files differ in size and each
    // stays below 4 KiB.
    testing::writeFile(file, randomBytes(1024 + static_cast<std::size_t>(i) * 15));
    urls.push_back(url(file));
  }
  // The request and context are made before the measured thread starts, so building them adds
  // nothing to its count.
  const ActionRequest request = hashRequest(urls, InvocationParameter::option("sha256"));
  const ExecutionContext context = doubles.context();
  // On a thread of its own, as the program runs a request (the thread gets
  // a heap of its own too); its page faults alone are counted.
  ActionOutcome outcome;
  long faults = 0;
  // The join at the end of the statement makes it sound to capture locals by reference and to read
  // the results below.
  std::jthread([&] {
    struct rusage before {};
    struct rusage after {};
    ::getrusage(RUSAGE_THREAD, &before);
    outcome = executor.execute(request, context, {});
    ::getrusage(RUSAGE_THREAD, &after);
    // Minor faults are those served without disk access, which is how fresh heap memory comes in.
    faults = after.ru_minflt - before.ru_minflt;
  }).join();
  EXPECT_EQ(outcome.result.succeeded.size(), static_cast<std::size_t>(kFiles));
  // The limit is 200 * 8 = 1600 faults. At 256 pages for each file the count would be 51200, so
  // the margin is wide enough for other small allocations.
  EXPECT_LT(faults, kFiles * 8) << faults << " page faults for " << kFiles << " files";
}

TEST_F(HashExecutorTest, OptionsNameTheAlgorithms) {
  for (const auto& [text, title] :
       std::vector<std::pair<std::string, std::string>>{{"md5", "MD5"}, {"sha1", "SHA-1"}, {"sha256", "SHA-256"}}) {
    SCOPED_TRACE(text);
    const auto algorithm = HashExecutor::algorithm(text);
    // Ends the test at once when the name is unknown, because the lines below dereference the
    // value.
    ASSERT_TRUE(algorithm);
    // Parsing and rawValue must be inverses. The title is separate display text: sha1 is the
    // option, SHA-1 is what the panel shows.
    EXPECT_EQ(HashExecutor::rawValue(*algorithm), text);
    EXPECT_EQ(HashExecutor::title(*algorithm), title);
  }
  EXPECT_EQ(executor.maxConcurrency(), 2);
}

// Runs two requests on the same doubles, so the clipboard and the panel each hold two records at
// the end, the single file's first.
TEST_F(HashExecutorTest, OneFileGivesTheDigestAloneAndSeveralGiveNamedLines) {
  testing::writeFile(dir / "a.txt", "abc");
  testing::writeFile(dir / "b.txt", "");
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

  const auto one =
      executor.execute(hashRequest({url(dir / "a.txt")}, InvocationParameter::option("sha256")), doubles.context(), {});
  EXPECT_EQ(one.result.succeeded, std::vector<FileURL>{url(dir / "a.txt")});
  EXPECT_FALSE(one.feedback);  // the panel is the report

  // Request order, not name order.
  const auto two =
      executor.execute(hashRequest({url(dir / "b.txt"), url(dir / "a.txt")}, InvocationParameter::option("sha256")),
                       doubles.context(), {});
  EXPECT_EQ(two.result.succeeded, (std::vector<FileURL>{url(dir / "b.txt"), url(dir / "a.txt")}));

  // Several files are joined with line feeds and no final one. The panel gets the same content as
  // separate lines.
  const std::string lines = "b.txt: " + empty + "\na.txt: " + abc;
  EXPECT_EQ(doubles.pasteboard->texts(), (std::vector<std::string>{abc, lines}));
  const auto results = doubles.panels->results();
  // Must come before the indexing below, which would otherwise read past the end if a panel is
  // absent.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].title, "hash.result.title %@(SHA-256)");
  EXPECT_EQ(results[0].lines, std::vector<std::string>{abc});
  EXPECT_EQ(results[0].copyText, abc);
  EXPECT_EQ(results[1].lines, (std::vector<std::string>{"b.txt: " + empty, "a.txt: " + abc}));
  EXPECT_EQ(results[1].copyText, lines);
}

// Five inputs, of which only "ok" is readable for an ordinary user. The failures must keep request
// order, and their lines come after the digest although "missing" is first in the request.
TEST_F(HashExecutorTest, UnreadableFilesFailAloneAndAreListedAfterTheDigests) {
  testing::writeFile(dir / "ok", "abc");
  testing::writeFile(dir / "locked", "secret");
  fs::permissions(dir / "locked", fs::perms::none);
  fs::create_directory(dir / "folder");
  // A named pipe with no writer: refused at once instead of hanging the request.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;  // root reads a file without permissions

  const auto outcome = executor.execute(
      hashRequest({url(dir / "missing"), url(dir / "ok"), url(dir / "pipe"), url(dir / "folder"), url(dir / "locked")},
                  InvocationParameter::option("md5")),
      doubles.context(), {});
  // The user's words where there are some, else the system's.
  std::vector<ActionFailure> expected = {{url(dir / "missing"), L10n::string("file.problem.gone")},
                                         {url(dir / "pipe"), L10n::string("hash.notRegularFile")},
                                         {url(dir / "folder"), "Is a directory"}};
  // "locked" is last in the request, so its failure can simply be appended.
  if (!root) expected.push_back({url(dir / "locked"), L10n::string("file.problem.permission")});
  EXPECT_EQ(outcome.result.failures, expected);
  // Only the first entry is compared, since for root the locked file succeeds too and follows it.
  EXPECT_EQ(outcome.result.succeeded.front(), url(dir / "ok"));

  const std::string okLine = "ok: 900150983cd24fb0d6963f7d28e17f72";
  ASSERT_EQ(doubles.panels->results().size(), 1u);
  const auto lines = doubles.panels->results()[0].lines;
  EXPECT_EQ(lines.front(), okLine);
  // The failures fill the end of the panel, so the first of them is found by counting back. An
  // ordinary user has 5 lines and 4 failures, which gives index 1; root has 3 failures and a
  // second digest, which gives index 2.
  EXPECT_EQ(lines[lines.size() - expected.size()], "missing: " + L10n::string("file.problem.gone"));
  EXPECT_EQ(lines.back(), root ? "folder: Is a directory" : "locked: " + L10n::string("file.problem.permission"));
}

// When every file fails there is no digest to copy. The user's clipboard must keep its content,
// while the panel still appears to give the reason.
TEST_F(HashExecutorTest, OnlyUnreadableFilesCopyNothingAndOfferNoCopyText) {
  const auto outcome =
      executor.execute(hashRequest({url(dir / "gone")}, InvocationParameter::option("sha1")), doubles.context(), {});
  EXPECT_TRUE(outcome.result.succeeded.empty());
  EXPECT_EQ(outcome.result.failures.size(), 1u);
  EXPECT_TRUE(doubles.pasteboard->texts().empty());
  ASSERT_EQ(doubles.panels->results().size(), 1u);
  EXPECT_EQ(doubles.panels->results()[0].lines, std::vector<std::string>{"gone: " + L10n::string("file.problem.gone")});
  // The optional itself is empty, which is not the same as an empty text to copy.
  EXPECT_FALSE(doubles.panels->results()[0].copyText);
}

TEST_F(HashExecutorTest, UnsupportedOptionsFailBeforeAnyFileIsRead) {
  testing::writeFile(dir / "a", "abc");
  // The match is exact, so upper case fails. The kind counts as well: the application parameter
  // holds the text sha256 but is not an option, and is refused like an unknown name.
  const std::vector<std::pair<const char*, std::optional<InvocationParameter>>> cases = {
      {"no option", std::nullopt},
      {"unknown algorithm", InvocationParameter::option("sha512")},
      {"upper case", InvocationParameter::option("SHA256")},
      {"location", InvocationParameter::location(UUID::random())},
      {"application", InvocationParameter::application("sha256")},
  };
  for (const auto& [label, parameter] : cases) {
    SCOPED_TRACE(label);
    try {
      executor.execute(hashRequest({url(dir / "a")}, parameter), doubles.context(), {});
      ADD_FAILURE() << "no error";
    } catch (const ExecutionError& error) {
      EXPECT_EQ(error, ExecutionError::unsupportedAction("file.hash"));
    }
  }
  try {
    // The option is valid here, so the empty selection is the only cause left and the error is a
    // different one.
    executor.execute(hashRequest({}, InvocationParameter::option("sha256")), doubles.context(), {});
    ADD_FAILURE() << "no error";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::noInput());
  }
  // All the requests above share one set of doubles, so these two checks cover every case at once.
  EXPECT_TRUE(doubles.pasteboard->texts().empty());
  EXPECT_TRUE(doubles.panels->results().empty());
}

TEST_F(HashExecutorTest, ReportsTheFractionOfTheCurrentFileAndTheFilesDone) {
  // Two blocks and one byte need three reads. After the first the fraction is just under 0.5,
  // after the second just under 1.0, and only the last byte brings exactly 1.0.
  testing::writeFile(dir / "big", randomBytes(2 * HashExecutor::blockSize + 1));
  testing::writeFile(dir / "small", "x");
  executor.execute(hashRequest({url(dir / "big"), url(dir / "small")}, InvocationParameter::option("sha256")),
                   doubles.context(), {});
  ASSERT_EQ(doubles.itemProgress.size(), 4u);  // three blocks of the big file, one of the small
  // The extra byte keeps these two fractions from being round, hence the tolerance; the last two
  // are compared exactly.
  EXPECT_NEAR(doubles.itemProgress[0], 0.5, 0.01);
  EXPECT_NEAR(doubles.itemProgress[1], 1.0, 0.01);
  EXPECT_EQ(doubles.itemProgress[2], 1.0);
  EXPECT_EQ(doubles.itemProgress[3], 1.0);
  // Whole files are reported separately as done and total: 1 of 2 after the big file, 2 of 2 after
  // the small one.
  EXPECT_EQ(doubles.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 2}}));
}

TEST_F(HashExecutorTest, AStopEndsTheDigestBetweenBlocks) {
  // Three blocks leave two unread when the first report asks for the stop, so the digest cannot
  // finish just because the file has ended.
  testing::writeFile(dir / "big", randomBytes(3 * HashExecutor::blockSize));
  std::stop_source source;
  int blocks = 0;
  EXPECT_THROW(HashExecutor::digest((dir / "big").string(), Algorithm::sha256, source.get_token(),
                                    [&](double) {
                                      ++blocks;
                                      source.request_stop();
                                    }),
               CancellationError);
  // One report means that the stop took effect before a second block was reported.
  EXPECT_EQ(blocks, 1);
}

TEST_F(HashExecutorTest, AStoppedRequestCopiesAndShowsNothing) {
  testing::writeFile(dir / "a", "abc");
  std::stop_source source;
  // The stop is requested before execute is called, so the request is cancelled from the start.
  source.request_stop();
  EXPECT_THROW(executor.execute(hashRequest({url(dir / "a")}, InvocationParameter::option("md5")), doubles.context(),
                                source.get_token()),
               CancellationError);
  // Cancellation leaves as an exception and must come before any output, so a stopped request does
  // not replace what the user had on the clipboard.
  EXPECT_TRUE(doubles.pasteboard->texts().empty());
  EXPECT_TRUE(doubles.panels->results().empty());
}

}  // namespace
}  // namespace palvex
