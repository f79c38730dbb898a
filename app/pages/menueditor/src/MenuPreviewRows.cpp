/*
 * Flattens the sections of a menu model into one list of titles and submenu flags, in model order,
 * leaving out separators.
 */
#include "palvex/pages/menueditor/MenuPreviewRows.hpp"

namespace palvex {

std::vector<MenuPreviewRow> menuPreviewRows(const MenuModel& model) {
  std::vector<MenuPreviewRow> rows;
  for (const auto& section : model.sections) {
    for (const auto& item : section.items) {
      if (item.isSeparator) continue;
      rows.push_back(MenuPreviewRow{item.title, item.hasSubmenu()});
    }
  }
  return rows;
}

}  // namespace palvex
