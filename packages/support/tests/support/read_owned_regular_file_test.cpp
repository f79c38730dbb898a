/*
 * Checks how readOwnedRegularFile sorts paths into content, a refusal that returns nothing, or a
 * thrown filesystem_error. The helper read folds these into one comparable Outcome, so both tests
 * state each expectation as a single value. One test walks a table of file kinds; the other forks
 * a child that runs out of descriptors while opening a readable file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using palvex::testing::TempDir;
using palvex::testing::writeFile;

// What readOwnedRegularFile made of a path: its content, a refusal (none),
// or the errno of the failure it threw.
struct Outcome {
  // Empty for a refusal and a failure alike; only error separates them: {nullopt, 0} against
  // {nullopt, ENOENT}.
  std::optional<std::string> content;
  int error = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome read(const fs::path& path, uid_t owner = ::geteuid()) {
  try {
    return {readOwnedRegularFile(path, owner), 0};
  } catch (const fs::filesystem_error& failure) {
    return {std::nullopt, failure.code().value()};
  }
}

TEST(ReadOwnedRegularFileTest, RefusesWhatIsNotAnOwnedRegularFileAndThrowsWhatItCouldNotRead) {
  TempDir dir;
  writeFile(dir / "mine", "content");
  fs::create_symlink(dir / "mine", dir / "link");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "socket").string();
  // Strictly less, because strcpy also writes the terminating null byte.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* name;
    std::optional<uid_t> owner;
    Outcome expected;
  };
  // "link" points to "mine", which would be accepted, so its refusal shows that links are not
  // followed. "mine/below" uses a regular file as a folder, hence ENOTDIR rather than ENOENT.
  const Case cases[] = {
      {"mine", std::nullopt, {"content", 0}},
      {"mine", ::geteuid() + 1, {std::nullopt, 0}},  // another user's
      {"link", std::nullopt, {std::nullopt, 0}},
      {"folder", std::nullopt, {std::nullopt, 0}},
      {"fifo", std::nullopt, {std::nullopt, 0}},
      {"socket", std::nullopt, {std::nullopt, 0}},
      {"missing", std::nullopt, {std::nullopt, ENOENT}},
      {"mine/below", std::nullopt, {std::nullopt, ENOTDIR}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(dir / c.name, c.owner.value_or(::geteuid())), c.expected);
  }
  ::close(server);
}

TEST(ReadOwnedRegularFileTest, RunningOutOfFileDescriptorsIsAFailureNotARefusal) {
  TempDir dir;
  writeFile(dir / "mine", "content");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit is lowered in a child so that the test process keeps its descriptors; the child
  // reports only through its exit status.
  if (child == 0) {
    // The lowest free descriptor is the first one the limit forbids.
    const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (next < 0) ::_exit(2);
    ::close(next);
    // If next is 5, the limit allows 0 to 4, which are all taken, so another open fails with
    // EMFILE.
    const rlimit limit{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    ::_exit(read(dir / "mine") == Outcome{std::nullopt, EMFILE} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no limit set; 1: not an EMFILE failure";
  EXPECT_EQ(read(dir / "mine"), (Outcome{"content", 0}));
}

}  // namespace
}  // namespace palvex
