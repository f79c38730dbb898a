#pragma once

// The kinds of large-language-model service the settings can name.

#include <array>
#include <optional>
#include <string_view>

#include "palvex/support/Json.hpp"

namespace palvex {

enum class AIProviderKind {
  openAI,
  claude,
  gemini,
  deepSeek,
  qwen,
  moonshot,
  zhipu,
  openRouter,
  compatible,
  ollama,
  lmStudio,
};

inline constexpr std::array<AIProviderKind, 11> kAllAIProviderKinds = {
    AIProviderKind::openAI,   AIProviderKind::claude,     AIProviderKind::gemini,     AIProviderKind::deepSeek,
    AIProviderKind::qwen,     AIProviderKind::moonshot,   AIProviderKind::zhipu,      AIProviderKind::openRouter,
    AIProviderKind::compatible, AIProviderKind::ollama, AIProviderKind::lmStudio,
};

// The case name, which is also the JSON form ("openAI", "lmStudio", ...).
std::string_view rawValue(AIProviderKind kind);
// Exact, case-sensitive; no value for any other text.
std::optional<AIProviderKind> aiProviderKindFromRawValue(std::string_view text);

void to_json(Json& json, AIProviderKind kind);
// Throws DecodingError for anything but one of the raw values.
void from_json(const Json& json, AIProviderKind& kind);

}  // namespace palvex
