#include "palvex/core/catalogue/SymbolIcons.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace palvex {

namespace {

// Sorted by symbol name.
constexpr auto kIcons = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"folder", "folder-symbolic"},
    {"plus.circle", "list-add-symbolic"},
    {"trash", "user-trash-symbolic"},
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
