// The folders the file-manager extension serves.

#include <gtest/gtest.h>

#include "palvex/core/catalogue/FinderScope.hpp"

namespace palvex {
namespace {

TEST(FinderScopeTest, RootAloneUnlessVolumesAreIncluded) {
  const std::vector<std::string> volumes{"file:///media/u/Data", "file:///media/u/Data/", "file:///",
                                         "smb://server/share/", "file:///run/media/u/../u/Stick", "not a url"};
  EXPECT_EQ(FinderScope::root().string(), "file:///");
  EXPECT_EQ(FinderScope::directories(volumes, false), std::set<FileURL>{FinderScope::root()});
  EXPECT_EQ(FinderScope::directories({}, true), std::set<FileURL>{FinderScope::root()});
  const auto all = FinderScope::directories(volumes, true);
  EXPECT_EQ(all, (std::set<FileURL>{FinderScope::root(), FileURL::path("/media/u/Data", true),
                                    FileURL::path("/run/media/u/Stick", true)}));
  for (const auto& url : all) EXPECT_TRUE(url.isDirectory()) << url.string();
}

}  // namespace
}  // namespace palvex
