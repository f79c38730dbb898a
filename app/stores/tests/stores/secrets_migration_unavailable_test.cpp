// Without a Secret Service the migration warns and leaves everything for the
// next launch. A process of its own: the session-bus connection is made once
// per process.

#include "palvex/stores/Secrets.hpp"

#include <gtest/gtest.h>

#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

TEST(SecretsMigrationUnavailableTest, AListingThatFailsIsAWarningAndNothingElse) {
  testing::ScopedHome home;
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/palvex-bus");
  LogCapture log;
  Secrets::migrateLegacyItems();
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0],
            (LogRecord{LogCategory::purchase, journalPriority(LogLevel::warning),
                       "Keychain migration (com.tomsel.palvex) could not list the login keychain; retrying next launch"}));
}

}  // namespace
}  // namespace palvex
