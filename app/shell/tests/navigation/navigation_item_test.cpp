/*
 * Checks that navigation items survive the trip to their raw text and back, and that the groups
 * together list the items exactly once in declaration order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "palvex/shell/NavigationItem.hpp"

namespace palvex {
namespace {

TEST(NavigationItemTest, RawValuesRoundTripAndOnlyExactTextsParse) {
  for (const NavigationItem item : allNavigationItems) {
    SCOPED_TRACE(std::string(rawValue(item)));
    EXPECT_EQ(navigationItemFromRawValue(rawValue(item)), item);
    EXPECT_EQ(titleKey(item), "sidebar." + std::string(rawValue(item)));
  }
  // Near misses: wrong case, nothing at all, a trailing space, and a title key instead of a raw
  // value.
  for (const std::string_view text : {"Preferences", "", "preferences ", "sidebar.about"}) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(navigationItemFromRawValue(text), std::nullopt);
  }
  EXPECT_EQ(titleKey(NavigationGroup::extensions), "sidebar.group.extensions");
}

TEST(NavigationItemTest, GroupsListEveryPageOnceInDeclarationOrder) {
  std::vector<NavigationItem> listed;
  for (const NavigationGroup g : allNavigationGroups) {
    for (const NavigationItem item : items(g)) {
      EXPECT_EQ(group(item), g) << rawValue(item);
      listed.push_back(item);
    }
  }
  // Comparing the joined lists catches a page that is missing, listed twice or out of order.
  EXPECT_EQ(listed, std::vector<NavigationItem>(allNavigationItems.begin(), allNavigationItems.end()));
}

}  // namespace
}  // namespace palvex
