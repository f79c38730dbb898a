/*
 * Maps each RenameMode in one table to its text and back, by a linear search in either direction.
 */
#include "palvex/pipeline/RenameMode.hpp"

#include <array>
#include <utility>

namespace palvex {

namespace {

// A mode without a row here has no text of its own and cannot be parsed back.
constexpr auto kModes = std::to_array<std::pair<RenameMode, std::string_view>>({
    {RenameMode::replace, "replace"},
    {RenameMode::prefix, "prefix"},
    {RenameMode::suffix, "suffix"},
    {RenameMode::sequence, "sequence"},
    {RenameMode::date, "date"},
    {RenameMode::regex, "regex"},
    {RenameMode::smart, "smart"},
});

}  // namespace

std::string_view rawValue(RenameMode mode) {
  for (const auto& [candidate, text] : kModes) {
    if (candidate == mode) return text;
  }
  return "";
}

std::optional<RenameMode> renameModeFromRawValue(std::string_view text) {
  for (const auto& [mode, candidate] : kModes) {
    // The match is exact, case included: "Replace" gives nullopt.
    if (candidate == text) return mode;
  }
  return std::nullopt;
}

}  // namespace palvex
