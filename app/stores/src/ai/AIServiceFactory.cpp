/*
 * Turns the settings and a stored key into a ready provider, or null when the setup is incomplete.
 * The key is read under an account derived from the kind, while the model and base URL come from
 * the settings with the kind's defaults behind them. The wire style then picks the class to build,
 * and the HTTP client given to the constructor is shared by the providers made here.
 */
#include "palvex/stores/ai/AIServiceFactory.hpp"

#include <utility>

#include "palvex/services/ai/AIBaseURL.hpp"
#include "palvex/services/ai/ClaudeProvider.hpp"
#include "palvex/services/ai/GeminiProvider.hpp"
#include "palvex/services/ai/OpenAICompatibleProvider.hpp"
#include "palvex/stores/ai/AIProviderKindProperties.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

AIServiceFactory::AIServiceFactory(std::shared_ptr<const CredentialStore> credentials,
                                   std::shared_ptr<const AIHTTPClient> httpClient)
    : credentials_(std::move(credentials)), httpClient_(std::move(httpClient)) {}

std::string AIServiceFactory::credentialAccount(AIProviderKind kind) {
  // Saved keys are found under this name, so changing the prefix or a raw value would leave
  // existing ones unreachable. The compatible kind gives ai.apiKey.compatible.
  return "ai.apiKey." + std::string(rawValue(kind));
}

std::optional<std::string> AIServiceFactory::baseURL(AIProviderKind kind, const AppSettings& settings) {
  const auto custom = settings.aiBaseURLs.find(std::string(rawValue(kind)));
  if (custom != settings.aiBaseURLs.end() && !withoutSpacesAndTabs(custom->second).empty()) {
    // A custom address that cannot be normalized does not fall back to the default. The empty
    // result makes makeProvider return null, so a mistyped address never sends the key to a host
    // the user did not choose.
    return normalizedBaseURL(custom->second);
  }
  return AIProviderKinds::defaultBaseURL(kind);
}

std::optional<std::string> AIServiceFactory::normalizedBaseURL(std::string_view text) {
  return AIBaseURL::normalized(text);
}

std::shared_ptr<const AIProvider> AIServiceFactory::makeProvider(const AppSettings& settings) const {
  try {
    const AIProviderKind kind = settings.aiProvider;
    std::string key;
    if (credentials_) key = credentials_->string(credentialAccount(kind)).value_or("");
    // Only a kind that needs a key stops here; a local one goes on with an empty key.
    if (AIProviderKinds::requiresAPIKey(kind) && key.empty()) return nullptr;

    std::string model(withoutSpacesAndTabs(settings.aiModel));
    if (model.empty()) model = AIProviderKinds::defaultModel(kind);
    if (model.empty()) return nullptr;

    auto base = baseURL(kind, settings);
    if (!base) return nullptr;

    switch (AIProviderKinds::wire(kind)) {
      case AIWireStyle::claudeMessages:
        return std::make_shared<const ClaudeProvider>(std::move(key), std::move(model), std::move(*base), httpClient_);
      case AIWireStyle::geminiContent:
        return std::make_shared<const GeminiProvider>(std::move(key), std::move(model), std::move(*base), httpClient_);
      case AIWireStyle::openAICompatible:
        break;
    }
    OpenAICompatibleProvider::Configuration configuration;
    configuration.displayName = AIProviderKinds::displayName(kind);
    configuration.baseURL = std::move(*base);
    configuration.apiKey = std::move(key);
    configuration.model = std::move(model);
    if (kind == AIProviderKind::openRouter) {
      configuration.extraHeaders = {{"HTTP-Referer", productPageURL}, {"X-Title", "Palvex"}};
    }
    configuration.reasoning = AIProviderKinds::reasoningControl(kind);
    configuration.requiresAPIKey = AIProviderKinds::requiresAPIKey(kind);
    return std::make_shared<const OpenAICompatibleProvider>(std::move(configuration), httpClient_);
  } catch (const std::exception&) {
    // A store that cannot be read counts as no key: not configured.
    return nullptr;
  }
}

}  // namespace palvex
