#include "palvex/support/InstanceLock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

// One holder at a time, whether the other is this process or another; a
// holder killed outright frees it, which is what tells a start that the run
// it follows has ended.
TEST(InstanceLockTest, OneHolderAtATimeAndAKilledHolderFreesIt) {
  testing::TempDir dir;
  const FileURL container = FileURL::path((dir / "container").string(), true);

  {
    const auto first = InstanceLock::tryTake(container);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(InstanceLock::tryTake(container).has_value()) << "taken twice";
  }
  ASSERT_TRUE(InstanceLock::tryTake(container).has_value()) << "not released by its holder's end";

  // Another process takes it and waits to be killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    const auto lock = InstanceLock::tryTake(container);
    const char taken = lock ? '1' : '0';
    if (::write(ready[1], &taken, 1) != 1) ::_exit(1);
    while (true) ::pause();
  }
  ::close(ready[1]);
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(taken, '1');
  EXPECT_FALSE(InstanceLock::tryTake(container).has_value()) << "taken while another process holds it";
  ::kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(InstanceLock::tryTake(container).has_value()) << "a killed holder keeps it";
}

}  // namespace
}  // namespace palvex
