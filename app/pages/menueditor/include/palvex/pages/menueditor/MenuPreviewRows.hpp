#pragma once

// What the menu preview draws of a composed menu: the top-level entries in
// order, as the file manager shows the module's entries, which is without
// separator lines and without icons. Each row keeps whether it opens a
// submenu (drawn as a chevron); the submenu itself is not drawn.

#include <string>
#include <vector>

#include "palvex/core/menu/MenuModel.hpp"

namespace palvex {

struct MenuPreviewRow {
  std::string title;
  bool hasSubmenu = false;
  bool operator==(const MenuPreviewRow&) const = default;
};

// The rows of `model`, section after section, separators left out.
std::vector<MenuPreviewRow> menuPreviewRows(const MenuModel& model);

}  // namespace palvex
