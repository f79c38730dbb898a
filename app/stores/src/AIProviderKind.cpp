/*
 * Turns each provider kind into a fixed text and back through the kAllAIProviderKinds table, and
 * the JSON overloads store that same text, so a changed spelling would cut off settings and key
 * accounts saved under the old one.
 */
#include "palvex/stores/AIProviderKind.hpp"

#include "Decoding.hpp"

namespace palvex {

std::string_view rawValue(AIProviderKind kind) {
  switch (kind) {
    case AIProviderKind::openAI: return "openAI";
    case AIProviderKind::claude: return "claude";
    case AIProviderKind::gemini: return "gemini";
    case AIProviderKind::deepSeek: return "deepSeek";
    case AIProviderKind::qwen: return "qwen";
    case AIProviderKind::moonshot: return "moonshot";
    case AIProviderKind::zhipu: return "zhipu";
    case AIProviderKind::openRouter: return "openRouter";
    case AIProviderKind::compatible: return "compatible";
    case AIProviderKind::ollama: return "ollama";
    case AIProviderKind::lmStudio: return "lmStudio";
  }
  // Reached only by a value outside the enumerators; without a default case the compiler can warn
  // about an unhandled kind.
  return "openAI";
}

std::optional<AIProviderKind> aiProviderKindFromRawValue(std::string_view text) {
  return decoding::fromRaw(kAllAIProviderKinds, text);
}

void to_json(Json& json, AIProviderKind kind) { json = std::string(rawValue(kind)); }

void from_json(const Json& json, AIProviderKind& kind) {
  kind = decoding::enumeration(json, kAllAIProviderKinds, "AIProviderKind");
}

}  // namespace palvex
