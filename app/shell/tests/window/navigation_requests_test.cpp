/*
 * Checks the one-slot store of a pending page request: observers hear a value only when it
 * changes, and taking the request empties the slot, which they hear as nullopt.
 */
#include "palvex/shell/NavigationRequests.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace palvex {
namespace {

TEST(NavigationRequestsTest, ObserversHearEachChangeAndTakeClears) {
  NavigationRequests requests;
  std::vector<std::optional<NavigationItem>> heard;
  const Observation observation = requests.observe([&](const auto& item) { heard.push_back(item); });

  EXPECT_EQ(requests.take(), std::nullopt);  // nothing waits: nothing to hear
  requests.request(NavigationItem::about);
  requests.request(NavigationItem::about);  // the same page again is no change
  requests.request(NavigationItem::preferences);
  EXPECT_EQ(requests.pending(), NavigationItem::preferences);
  EXPECT_EQ(requests.take(), NavigationItem::preferences);
  EXPECT_EQ(requests.pending(), std::nullopt);
  // Five requests and takes leave three entries: the take on an empty slot and the repeated about
  // add nothing, while the last take adds the nullopt.
  EXPECT_EQ(heard, (std::vector<std::optional<NavigationItem>>{NavigationItem::about, NavigationItem::preferences,
                                                               std::nullopt}));
}

}  // namespace
}  // namespace palvex
