/*
 * Compares dotted version numbers part by part as numbers, so 1.10 reaches 1.9, which plain text
 * order would deny.
 */
#include "palvex/core/channel/CompanionApp.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace palvex {

namespace {

std::vector<std::uint64_t> versionParts(std::string_view version) {
  std::vector<std::uint64_t> parts;
  while (true) {
    const auto dot = version.find('.');
    const auto part = version.substr(0, dot);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    // A part that is empty, too large for 64 bits or not wholly digits counts as 0, so "2b" gives
    // 0, not 2.
    parts.push_back(error == std::errc() && end == part.data() + part.size() ? number : 0);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

bool Companion::versionReaches(std::string_view version, std::string_view minimum) {
  auto have = versionParts(version);
  auto need = versionParts(minimum);
  const auto length = std::max(have.size(), need.size());
  // Padding with zeros lets "1.2" reach "1.2.0"; unpadded, the shorter list would compare as less.
  have.resize(length, 0);
  need.resize(length, 0);
  return have >= need;
}

}  // namespace palvex
