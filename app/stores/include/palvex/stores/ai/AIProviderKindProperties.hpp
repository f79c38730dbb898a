#pragma once

// What each AI provider kind is: its presentation (name, default model and
// endpoint, key page, local or cloud) and how it is spoken to (wire style and
// reasoning switch). Free functions over the settings' enumeration, fixed
// tables; any thread.

#include <optional>
#include <string>

#include "palvex/services/ai/AIWireStyle.hpp"
#include "palvex/services/ai/ReasoningControl.hpp"
#include "palvex/stores/AIProviderKind.hpp"

namespace palvex::AIProviderKinds {

// The name shown for the kind; for Qwen, Moonshot, Zhipu and "compatible" the
// text of their "ai.provider.*" key.
std::string displayName(AIProviderKind kind);
// The model used when the settings name none; empty for `compatible`.
std::string defaultModel(AIProviderKind kind);
// The endpoint used when the settings hold no custom one; none for
// `compatible`, which works only with a custom base URL. The local kinds'
// endpoints are plain http on localhost.
std::optional<std::string> defaultBaseURL(AIProviderKind kind);
// True for Ollama and LM Studio only.
bool isLocal(AIProviderKind kind);
// Every kind but the local ones needs a stored key.
bool requiresAPIKey(AIProviderKind kind);
// The vendor's page where a user makes a key; none for `compatible` and the
// local kinds.
std::optional<std::string> keyPageURL(AIProviderKind kind);
AIWireStyle wire(AIProviderKind kind);
ReasoningControl reasoningControl(AIProviderKind kind);

}  // namespace palvex::AIProviderKinds
