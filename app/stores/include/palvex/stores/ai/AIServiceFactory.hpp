#pragma once

// The one place where the settings and the stored API key become a ready
// AIProvider, or nothing when the service is not usable: no key for a kind
// that needs one (or the store cannot be read), no model for `compatible`, a
// custom base URL that is refused (never replaced by the default), or
// `compatible` without a custom base URL. Callers treat nothing as "not
// configured".
//
// Threads: makeProvider reads the credential store, which blocks on the
// session bus: call it on a worker, never on the main thread. The static
// functions run anywhere. The factory holds nothing but its two references.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "palvex/services/ai/AIHTTPClient.hpp"
#include "palvex/services/ai/AIProvider.hpp"
#include "palvex/stores/AIProviderKind.hpp"
#include "palvex/stores/AppSettings.hpp"
#include "palvex/support/CredentialStore.hpp"

namespace palvex {

class AIServiceFactory {
 public:
  // The product's address sent to OpenRouter as "HTTP-Referer".
  static constexpr const char* productPageURL = "https://palvex.tomsel.com";

  AIServiceFactory(std::shared_ptr<const CredentialStore> credentials, std::shared_ptr<const AIHTTPClient> httpClient);

  const std::shared_ptr<const CredentialStore>& credentials() const { return credentials_; }
  const std::shared_ptr<const AIHTTPClient>& httpClient() const { return httpClient_; }

  // "ai.apiKey." followed by the kind's raw value.
  static std::string credentialAccount(AIProviderKind kind);
  // The kind's custom base URL from the settings when one is stored and not
  // blank (normalised; a refused text gives none, never the default), else
  // the kind's default endpoint.
  static std::optional<std::string> baseURL(AIProviderKind kind, const AppSettings& settings);
  // See AIBaseURL::normalized.
  static std::optional<std::string> normalizedBaseURL(std::string_view text);

  // The provider of the settings' kind with its stored key, the settings'
  // model (spaces and tabs trimmed; empty: the kind's default) and base URL;
  // nullptr when the service is not usable (see above). Never throws, never
  // logs. Blocks on the credential store: a worker's call.
  std::shared_ptr<const AIProvider> makeProvider(const AppSettings& settings) const;

 private:
  std::shared_ptr<const CredentialStore> credentials_;
  std::shared_ptr<const AIHTTPClient> httpClient_;
};

}  // namespace palvex
