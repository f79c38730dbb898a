// Showing items in the file manager: the call that reaches a fake
// "org.freedesktop.FileManager1" owned on a private bus of this program.

#include "palvex/platform/FileManager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palvex/testing/FakeFileManager.hpp"

namespace palvex {
namespace {

using testing::FakeFileManager;
using Call = FakeFileManager::Call;
constexpr auto iterateUntil = &FakeFileManager::iterateUntil;

TEST(FileManager, ShowsTheItemsWithAnEmptyStartupID) {
  FakeFileManager fake;
  const std::vector<std::string> uris{"file:///home/a/My%20File.txt", "file:///home/a/Folder/"};
  ASSERT_TRUE(FileManager::showItems(uris));
  ASSERT_TRUE(iterateUntil([&] { return !fake.calls.empty(); }));
  EXPECT_EQ(fake.calls, (std::vector<Call>{{uris, ""}}));

  // Nothing to show, or a URI no bus message can carry: no call.
  EXPECT_FALSE(FileManager::showItems({}));
  EXPECT_FALSE(FileManager::showItems({"file:///caf\xE9"}));
  ASSERT_TRUE(FileManager::showItems({"file:///last"}));
  ASSERT_TRUE(iterateUntil([&] { return fake.calls.size() == 2; }));
  EXPECT_EQ(fake.calls.back(), (Call{{"file:///last"}, ""}));
}

}  // namespace
}  // namespace palvex
