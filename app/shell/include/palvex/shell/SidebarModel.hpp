#pragma once

// What the main window's sidebar lists, without Qt: the groups in sidebar
// order, each with those of its pages that have a page registered (a group
// with none is left out), and which page is selected first.

#include <optional>
#include <set>
#include <vector>

#include "palvex/shell/NavigationItem.hpp"

namespace palvex {

struct SidebarSection {
  NavigationGroup group;
  std::vector<NavigationItem> items;

  bool operator==(const SidebarSection&) const = default;
};

// The sections for the pages in `registered`, groups and pages in sidebar order.
std::vector<SidebarSection> sidebarSections(const std::set<NavigationItem>& registered);

// The page to select first: `requested` when it is registered, else the
// context-menu page when registered, else the first registered page in
// sidebar order; none when nothing is registered.
std::optional<NavigationItem> initialSelection(std::optional<NavigationItem> requested,
                                               const std::set<NavigationItem>& registered);

}  // namespace palvex
