/*
 * Checks the two pure functions behind the sidebar: one groups the registered pages into ordered
 * sections, the other picks the page to open first.
 */
#include "palvex/shell/SidebarModel.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace palvex {
namespace {

using enum NavigationItem;

TEST(SidebarModelTest, ListsOnlyGroupsWithRegisteredPagesInSidebarOrder) {
  EXPECT_TRUE(sidebarSections({}).empty());
  // No page of the extensions group is registered, so that section is left out; preferences comes
  // before about although about is written first.
  EXPECT_EQ(sidebarSections({about, contextMenu, preferences}),
            (std::vector<SidebarSection>{{NavigationGroup::menu, {contextMenu}},
                                         {NavigationGroup::settings, {preferences, about}}}));
  const auto all = sidebarSections({allNavigationItems.begin(), allNavigationItems.end()});
  // ASSERT rather than EXPECT, because the lines below index into the list and must not run on a
  // shorter one.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1], (SidebarSection{NavigationGroup::extensions, {favoriteLocations, customActions}}));
  EXPECT_EQ(all[2].items.size(), 5u);
}

TEST(SidebarModelTest, InitialSelectionPrefersTheRequestedThenTheContextMenuPage) {
  struct Case {
    const char* name;
    std::optional<NavigationItem> requested;
    std::set<NavigationItem> registered;
    std::optional<NavigationItem> expected;
  };
  // A request counts only if its page is registered. With neither that nor the context-menu page,
  // customActions wins over about and preferences.
  const std::vector<Case> cases = {
      {"requested and registered", about, {contextMenu, about}, about},
      {"none requested", std::nullopt, {about, contextMenu}, contextMenu},
      {"requested page missing", tools, {contextMenu, about}, contextMenu},
      {"no context-menu page", std::nullopt, {about, customActions, preferences}, customActions},
      {"nothing registered", about, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(initialSelection(c.requested, c.registered), c.expected);
  }
}

}  // namespace
}  // namespace palvex
