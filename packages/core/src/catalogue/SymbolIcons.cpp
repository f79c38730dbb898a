#include "palvex/core/catalogue/SymbolIcons.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace palvex {

namespace {

// Sorted by symbol name.
constexpr auto kIcons = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"checkmark.shield", "security-high-symbolic"},
    {"contextualmenu.and.cursorarrow", "open-menu-symbolic"},
    {"doc.badge.plus", "document-new-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"folder", "folder-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"plus.circle", "list-add-symbolic"},
    {"star.square.on.square", "starred-symbolic"},
    {"terminal", "utilities-terminal-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"wrench.and.screwdriver", "applications-engineering-symbolic"},
    {"xmark.circle", "dialog-error-symbolic"},
});

static_assert(std::is_sorted(kIcons.begin(), kIcons.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

}  // namespace

std::optional<std::string_view> themeIconName(std::string_view symbol) {
  const auto found = std::lower_bound(kIcons.begin(), kIcons.end(), symbol,
                                      [](const auto& entry, std::string_view name) { return entry.first < name; });
  if (found == kIcons.end() || found->first != symbol) return std::nullopt;
  return found->second;
}

}  // namespace palvex
