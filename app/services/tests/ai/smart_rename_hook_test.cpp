/*
 * Covers the replaceable function that produces smart rename suggestions and the errors such a run
 * can report. The function is held statically, so the fixture clears it after each of its tests;
 * the error table pairs each factory with its text and numeric code.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/ai/SmartRenameError.hpp"
#include "palvex/services/ai/SmartRenameHook.hpp"

namespace palvex {
namespace {

class SmartRenameHookTest : public ::testing::Test {
 protected:
  void TearDown() override { SmartRenameHook::set({}); }
};

TEST_F(SmartRenameHookTest, StartsEmptyAndReplacingReleasesThePreviousFunction) {
  EXPECT_FALSE(SmartRenameHook::current());

  auto captured = std::make_shared<int>(1);
  std::weak_ptr<int> watch = captured;
  SmartRenameHook::set([captured](const std::vector<FileURL>& urls, const std::string& requirement, std::stop_token) {
    return std::vector<std::string>(urls.size(), requirement);
  });
  // From here the copy inside the stored function is the sole owner, so the weak pointer shows
  // whether the hook still holds that function.
  captured.reset();
  ASSERT_FALSE(watch.expired());

  auto names = SmartRenameHook::current()({FileURL::path("/tmp/a.txt"), FileURL::path("/tmp/b.txt")}, "x", {});
  EXPECT_EQ(names, (std::vector<std::string>{"x", "x"}));

  SmartRenameHook::set({});
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(SmartRenameHook::current());
}

TEST(SmartRenameErrorTest, EachCaseReadsItsOwnText) {
  // In this mode what() gives the text key with its arguments in parentheses, so the expected
  // strings do not depend on wording or language.
  L10n::ScopedTestMode keys;
  struct Row {
    SmartRenameError error;
    std::string text;
    std::int64_t code;
  };
  const Row rows[] = {
      {SmartRenameError::serviceFailed("quota"), "rename.smart.error.failed %@(quota)", 1},
      {SmartRenameError::countMismatch(), "rename.smart.error.countMismatch", 2},
      {SmartRenameError::notConfigured(), "rename.smart.unavailable", 3},
      {SmartRenameError::privacyDeclined(), "rename.smart.error.privacyDeclined", 4},
      {SmartRenameError::unauthorized(), "rename.smart.error.unauthorized", 5},
      {SmartRenameError::serviceUnreachable(), "rename.smart.error.unreachable", 6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.error.what(), row.text);
    EXPECT_EQ(row.error.errorCode(), row.code);
  }
  EXPECT_EQ(SmartRenameError::serviceFailed("quota").detail(), "quota");
}

}  // namespace
}  // namespace palvex
