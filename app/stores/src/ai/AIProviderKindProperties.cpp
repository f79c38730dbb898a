/*
 * Maps a provider kind to its fixed traits, such as names, default model, addresses, wire format
 * and reasoning control. A single lookup returns a reference to a static row, and the accessors
 * read a column of it, turning a null URL into an empty optional. Two base URLs come from the
 * OpenAI-compatible provider's constants instead, and whether a key is needed follows from the
 * kind being local, not from a column.
 */
#include "palvex/stores/ai/AIProviderKindProperties.hpp"

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/ai/OpenAICompatibleProvider.hpp"

namespace palvex::AIProviderKinds {

namespace {

// One kind's traits. The pointers refer to string literals, so a row owns nothing. The name and
// the model must not be null, because they are turned straight into std::string.
struct Row {
  const char* displayName;  // a key when `nameIsKey`
  bool nameIsKey;
  const char* defaultModel;
  const char* defaultBaseURL;  // nullptr: none
  const char* keyPageURL;      // nullptr: none
  AIWireStyle wire;
  ReasoningControl reasoning;
};

// The rows are function-local statics, so the returned reference stays valid after the call. A new
// kind needs both a row and a case here.
const Row& row(AIProviderKind kind) {
  using K = AIProviderKind;
  using W = AIWireStyle;
  using R = ReasoningControl;
  static const Row openAI{"OpenAI",
                          false,
                          "gpt-4o-mini",
                          "https://api.openai.com/v1",
                          "https://platform.openai.com/api-keys",
                          W::openAICompatible,
                          R::none};
  static const Row claude{"Claude (Anthropic)",
                          false,
                          "claude-sonnet-5",
                          "https://api.anthropic.com/v1",
                          "https://console.anthropic.com/settings/keys",
                          W::claudeMessages,
                          R::none};
  static const Row gemini{"Gemini (Google)",
                          false,
                          "gemini-2.0-flash",
                          "https://generativelanguage.googleapis.com/v1beta",
                          "https://aistudio.google.com/app/apikey",
                          W::geminiContent,
                          R::none};
  static const Row deepSeek{"DeepSeek",
                            false,
                            "deepseek-chat",
                            "https://api.deepseek.com/v1",
                            "https://platform.deepseek.com/api_keys",
                            W::openAICompatible,
                            R::deepSeekThinkingDisabled};
  static const Row qwen{"ai.provider.qwen",
                        true,
                        "qwen-plus",
                        "https://dashscope.aliyuncs.com/compatible-mode/v1",
                        "https://dashscope.console.aliyun.com/apiKey",
                        W::openAICompatible,
                        R::enableThinkingFalse};
  static const Row moonshot{"ai.provider.moonshot",
                            true,
                            "moonshot-v1-8k",
                            "https://api.moonshot.cn/v1",
                            "https://platform.moonshot.cn/console/api-keys",
                            W::openAICompatible,
                            R::none};
  static const Row zhipu{"ai.provider.zhipu",
                         true,
                         "glm-4-flash",
                         "https://open.bigmodel.cn/api/paas/v4",
                         "https://open.bigmodel.cn/usercenter/apikeys",
                         W::openAICompatible,
                         R::none};
  static const Row openRouter{
      "OpenRouter",        false,  "openai/gpt-4o-mini", "https://openrouter.ai/api/v1", "https://openrouter.ai/keys",
      W::openAICompatible, R::none};
  // There is no default base URL, so the factory builds no provider for this kind until the
  // settings hold one.
  static const Row compatible{"ai.provider.compatible", true, "", nullptr, nullptr, W::openAICompatible,
                              R::enableThinkingFalse};
  static const Row ollama{
      "Ollama",           false, "llama3.2-vision", "http://localhost:11434/v1", nullptr, W::openAICompatible,
      R::ollamaThinkFalse};
  static const Row lmStudio{
      "LM Studio",           false, "local-model", "http://localhost:1234/v1", nullptr, W::openAICompatible,
      R::enableThinkingFalse};
  switch (kind) {
    case K::openAI:
      return openAI;
    case K::claude:
      return claude;
    case K::gemini:
      return gemini;
    case K::deepSeek:
      return deepSeek;
    case K::qwen:
      return qwen;
    case K::moonshot:
      return moonshot;
    case K::zhipu:
      return zhipu;
    case K::openRouter:
      return openRouter;
    case K::compatible:
      return compatible;
    case K::ollama:
      return ollama;
    case K::lmStudio:
      return lmStudio;
  }
  // Reached only by a value outside the cases above, which then gets the OpenAI row, as a
  // reference has to refer to something.
  return openAI;
}

}  // namespace

std::string displayName(AIProviderKind kind) {
  const Row& r = row(kind);
  // The lookup happens on each call, so no translated text is kept in the static rows. For
  // example, qwen passes the key ai.provider.qwen to L10n, while deepSeek returns "DeepSeek" as it
  // stands.
  return r.nameIsKey ? L10n::string(r.displayName) : std::string(r.displayName);
}

std::string defaultModel(AIProviderKind kind) { return row(kind).defaultModel; }

// Comes back empty only for compatible, the one row without a URL. The address must then come from
// the settings.
std::optional<std::string> defaultBaseURL(AIProviderKind kind) {
  // The two chat vendors' bases are the provider's own constants.
  if (kind == AIProviderKind::openAI) return OpenAICompatibleProvider::openAIBaseURL();
  // Both early returns come before the row is read, so a new base for either vendor has to be set
  // in OpenAICompatibleProvider.
  if (kind == AIProviderKind::openRouter) return OpenAICompatibleProvider::openRouterBaseURL();
  const char* url = row(kind).defaultBaseURL;
  return url ? std::optional<std::string>(url) : std::nullopt;
}

bool isLocal(AIProviderKind kind) { return kind == AIProviderKind::ollama || kind == AIProviderKind::lmStudio; }

// A local kind works without a key, but the factory still passes on one that is stored.
bool requiresAPIKey(AIProviderKind kind) { return !isLocal(kind); }

// Empty for compatible, ollama and lmStudio, whose rows have a null page.
std::optional<std::string> keyPageURL(AIProviderKind kind) {
  const char* url = row(kind).keyPageURL;
  return url ? std::optional<std::string>(url) : std::nullopt;
}

AIWireStyle wire(AIProviderKind kind) { return row(kind).wire; }

// The factory uses this only for the OpenAI-compatible wire style. The rows of the other two
// styles hold none.
ReasoningControl reasoningControl(AIProviderKind kind) { return row(kind).reasoning; }

}  // namespace palvex::AIProviderKinds
