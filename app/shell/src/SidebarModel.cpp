/*
 * Works out which sidebar sections to show and which page to open first, from the set of
 * registered pages. Groups and pages keep their fixed order, whatever the order of the set.
 */
#include "palvex/shell/SidebarModel.hpp"

namespace palvex {

std::vector<SidebarSection> sidebarSections(const std::set<NavigationItem>& registered) {
  std::vector<SidebarSection> sections;
  for (const NavigationGroup group : allNavigationGroups) {
    SidebarSection section{group, {}};
    for (const NavigationItem item : items(group)) {
      if (registered.contains(item)) section.items.push_back(item);
    }
    if (!section.items.empty()) sections.push_back(std::move(section));
  }
  return sections;
}

std::optional<NavigationItem> initialSelection(std::optional<NavigationItem> requested,
                                               const std::set<NavigationItem>& registered) {
  if (requested && registered.contains(*requested)) return requested;
  if (registered.contains(NavigationItem::contextMenu)) return NavigationItem::contextMenu;
  const auto sections = sidebarSections(registered);
  if (sections.empty()) return std::nullopt;
  // Both front() calls rely on sidebarSections leaving out groups without a page.
  return sections.front().items.front();
}

}  // namespace palvex
