/*
 * These tests pin down an updater that never runs: starting it, asking for a check or changing the
 * automatic setting leaves isRunning() false. Its visible effect is the log, so each test captures
 * records and compares them.
 */
#include "palvex/shell/UpdaterService.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

const LogRecord kIgnoredCheck{LogCategory::update, journalPriority(LogLevel::warning),
                              "Manual update check ignored: updater not running"};

// The second start, with the opposite argument, must add no record.
TEST(UpdaterServiceTest, StartLogsOnceAndLeavesTheUpdaterNotRunning) {
  LogCapture capture;
  UpdaterService updater;
  updater.start(true);
  updater.start(false);
  EXPECT_FALSE(updater.isRunning());
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].category, LogCategory::update);
  EXPECT_EQ(records[0].priority, journalPriority(LogLevel::info));
  EXPECT_NE(records[0].message.find("package manager"), std::string::npos) << records[0].message;
}

TEST(UpdaterServiceTest, ManualChecksOnlyWarnWhetherOrNotStartWasCalled) {
  LogCapture capture;
  UpdaterService updater;
  updater.checkForUpdates();
  EXPECT_EQ(capture.records(), std::vector<LogRecord>{kIgnoredCheck});

  updater.start(true);
  // Clearing removes the record that start() wrote, leaving just those of the manual checks.
  capture.clear();
  updater.checkForUpdates();
  updater.checkForUpdates();
  // Each ignored check is logged again; repeats are not merged.
  EXPECT_EQ(capture.records(), (std::vector<LogRecord>{kIgnoredCheck, kIgnoredCheck}));
  EXPECT_FALSE(updater.isRunning());
}

TEST(UpdaterServiceTest, AutomaticCheckChangesAreDroppedWhileNotRunning) {
  UpdaterService updater;
  updater.start(false);
  // The capture begins after start(), whose own record would otherwise break the empty check.
  LogCapture capture;
  updater.setAutomaticChecks(true);
  updater.setAutomaticChecks(false);
  EXPECT_FALSE(updater.isRunning());
  EXPECT_TRUE(capture.records().empty());
}

}  // namespace
}  // namespace palvex
