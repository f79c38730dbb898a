/*
 * Translates between kinds and their request words by scanning one shared table, so the two
 * directions cannot disagree.
 */
#include "palvex/ai/content/AIFileDescriptor.hpp"

#include <array>
#include <utility>

namespace palvex {

namespace {

constexpr std::array<std::pair<AIFileDescriptor::Kind, std::string_view>, 6> kRawValues{{
    {AIFileDescriptor::Kind::image, "image"},
    {AIFileDescriptor::Kind::pdf, "pdf"},
    {AIFileDescriptor::Kind::text, "text"},
    {AIFileDescriptor::Kind::video, "video"},
    {AIFileDescriptor::Kind::audio, "audio"},
    {AIFileDescriptor::Kind::other, "other"},
}};

}  // namespace

std::string_view AIFileDescriptor::rawValue(Kind kind) {
  for (const auto& [entry, raw] : kRawValues) {
    if (entry == kind) return raw;
  }
  // Reached only by a value outside the table, such as one cast from an integer.
  return "other";
}

std::optional<AIFileDescriptor::Kind> AIFileDescriptor::kindFromRawValue(std::string_view text) {
  for (const auto& [entry, raw] : kRawValues) {
    // The match is exact and case-sensitive: "PDF" gives none.
    if (raw == text) return entry;
  }
  return std::nullopt;
}

}  // namespace palvex
