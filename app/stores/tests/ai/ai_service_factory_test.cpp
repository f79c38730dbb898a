// The provider kinds' properties, and the factory's rules for when a provider
// can be built and with what.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/ai/ClaudeProvider.hpp"
#include "palvex/services/ai/CurlAIHTTPClient.hpp"
#include "palvex/services/ai/GeminiProvider.hpp"
#include "palvex/services/ai/OpenAICompatibleProvider.hpp"
#include "palvex/stores/ai/AIProviderKindProperties.hpp"
#include "palvex/stores/ai/AIServiceFactory.hpp"

namespace palvex {
namespace {

using K = AIProviderKind;
using R = ReasoningControl;
using W = AIWireStyle;

TEST(AIProviderKindPropertiesTest, EachKindIsWhatItsRowSays) {
  // The expected names of some kinds are lookup keys such as "ai.provider.qwen", so test mode has
  // to be on before any name is asked for. Names such as "OpenAI" are expected as plain text.
  L10n::ScopedTestMode keys;
  const struct {
    K kind;
    const char* name;
    const char* model;
    std::optional<std::string> basePath;  // the default endpoint's path; none: no default
    // Drives two checks below: a local kind needs no API key, and its default endpoint is on
    // localhost.
    bool local;
    // Says only whether a page for getting a key exists. `compatible` has none and still requires
    // a key, so this is not the same as `requiresAPIKey`.
    bool keyPage;
    W wire;
    R reasoning;
  } rows[] = {
      {K::openAI, "OpenAI", "gpt-4o-mini", "/v1", false, true, W::openAICompatible, R::none},
      {K::claude, "Claude (Anthropic)", "claude-sonnet-5", "/v1", false, true, W::claudeMessages, R::none},
      {K::gemini, "Gemini (Google)", "gemini-2.0-flash", "/v1beta", false, true, W::geminiContent, R::none},
      {K::deepSeek, "DeepSeek", "deepseek-chat", "/v1", false, true, W::openAICompatible, R::deepSeekThinkingDisabled},
      {K::qwen, "ai.provider.qwen", "qwen-plus", "/compatible-mode/v1", false, true, W::openAICompatible,
       R::enableThinkingFalse},
      {K::moonshot, "ai.provider.moonshot", "moonshot-v1-8k", "/v1", false, true, W::openAICompatible, R::none},
      {K::zhipu, "ai.provider.zhipu", "glm-4-flash", "/api/paas/v4", false, true, W::openAICompatible, R::none},
      {K::openRouter, "OpenRouter", "openai/gpt-4o-mini", "/api/v1", false, true, W::openAICompatible, R::none},
      {K::compatible, "ai.provider.compatible", "", std::nullopt, false, false, W::openAICompatible,
       R::enableThinkingFalse},
      {K::ollama, "Ollama", "llama3.2-vision", "/v1", true, false, W::openAICompatible, R::ollamaThinkFalse},
      {K::lmStudio, "LM Studio", "local-model", "/v1", true, false, W::openAICompatible, R::enableThinkingFalse},
  };
  // A kind added to the list without a row here stops the test before the loop, so its properties
  // cannot go unchecked.
  ASSERT_EQ(std::size(rows), kAllAIProviderKinds.size());
  for (const auto& row : rows) {
    SCOPED_TRACE(rawValue(row.kind));
    EXPECT_EQ(AIProviderKinds::displayName(row.kind), row.name);
    EXPECT_EQ(AIProviderKinds::defaultModel(row.kind), row.model);
    EXPECT_EQ(AIProviderKinds::isLocal(row.kind), row.local);
    EXPECT_EQ(AIProviderKinds::requiresAPIKey(row.kind), !row.local);
    EXPECT_EQ(AIProviderKinds::keyPageURL(row.kind).has_value(), row.keyPage);
    // The page addresses are not spelled out in the table; having one is compared above, and here
    // only that it is https.
    if (const auto page = AIProviderKinds::keyPageURL(row.kind)) {
      EXPECT_TRUE(page->starts_with("https://"));
    }
    EXPECT_EQ(AIProviderKinds::wire(row.kind), row.wire);
    EXPECT_EQ(AIProviderKinds::reasoningControl(row.kind), row.reasoning);
    const auto base = AIProviderKinds::defaultBaseURL(row.kind);
    // This has to be an ASSERT: the suffix check below dereferences `row.basePath`, which is only
    // valid when both sides hold a value.
    ASSERT_EQ(base.has_value(), row.basePath.has_value());
    if (!base) continue;
    // Every default passes the factory's own check, and the local ones are
    // plain http on localhost.
    EXPECT_EQ(AIServiceFactory::normalizedBaseURL(*base), base);
    // Only the end of the path is compared, so for zhipu the base has to end in "/api/paas/v4",
    // whatever its host is.
    EXPECT_TRUE(base->ends_with(*row.basePath)) << *base;
    // Works in both directions: a local kind must start this way and a remote kind must not.
    EXPECT_EQ(base->starts_with("http://localhost:"), row.local) << *base;
  }
  // The loop accepts any port on localhost, so the two local ports are pinned here.
  EXPECT_EQ(AIProviderKinds::defaultBaseURL(K::ollama), "http://localhost:11434/v1");
  EXPECT_EQ(AIProviderKinds::defaultBaseURL(K::lmStudio), "http://localhost:1234/v1");
  // The provider class has its own constants for these two services; the comparison keeps them
  // equal to the defaults of the kinds.
  EXPECT_EQ(AIProviderKinds::defaultBaseURL(K::openAI), OpenAICompatibleProvider::openAIBaseURL());
  EXPECT_EQ(AIProviderKinds::defaultBaseURL(K::openRouter), OpenAICompatibleProvider::openRouterBaseURL());
  // The account is "ai.apiKey." followed by the kind's raw value. Changing either part would leave
  // keys that are already stored under a name nobody looks up.
  EXPECT_EQ(AIServiceFactory::credentialAccount(K::openAI), "ai.apiKey.openAI");
  EXPECT_EQ(AIServiceFactory::credentialAccount(K::lmStudio), "ai.apiKey.lmStudio");
}

// What a built provider holds, read back through its concrete type.
struct Built {
  // A short tag chosen by `describe`, not the name of a class: "chat", "gemini", "claude" or
  // "other".
  std::string type;
  std::string model;
  std::string base;
  // Lets two `std::optional<Built>` be compared in one step: an empty one equals only another
  // empty one.
  bool operator==(const Built&) const = default;
};

// A null provider becomes an empty optional, which is how a table row states that the factory must
// refuse. Otherwise the concrete class is found by casting, since the model and base are read
// through each class's own accessors.
std::optional<Built> describe(const std::shared_ptr<const AIProvider>& provider) {
  if (!provider) return std::nullopt;
  if (const auto* chat = dynamic_cast<const OpenAICompatibleProvider*>(provider.get())) {
    return Built{"chat", chat->configuration().model, chat->configuration().baseURL};
  }
  if (const auto* gemini = dynamic_cast<const GeminiProvider*>(provider.get())) {
    return Built{"gemini", gemini->model(), gemini->baseURL()};
  }
  if (const auto* claude = dynamic_cast<const ClaudeProvider*>(provider.get())) {
    return Built{"claude", claude->model(), claude->baseURL()};
  }
  // A class unknown to this helper still gives a value, so it fails against every row instead of
  // passing for a refusal.
  return Built{"other", {}, {}};
}

TEST(AIServiceFactoryTest, AProviderIsBuiltOnlyFromAUsableSetting) {
  const struct {
    const char* name;
    K kind;
    // Empty or made of spaces means the kind's default model. `compatible` has an empty default,
    // so there the same input gives no provider.
    std::string model;
    // Keyed by the raw value of a kind, such as "openAI". Entries of other kinds may be present
    // and must be ignored.
    std::map<std::string, std::string> baseURLs;
    // An empty optional stores nothing, while "" stores an empty key; for a kind that needs a key
    // both must lead to no provider.
    std::optional<std::string> key;  // stored under the kind's own account
    // Empty when `makeProvider` has to return null.
    std::optional<Built> expected;
  } rows[] = {
      {"defaults", K::openAI, "", {}, "k", Built{"chat", "gpt-4o-mini", "https://api.openai.com/v1"}},
      {"model trimmed of spaces",
       K::openAI,
       " \tgpt-x  ",
       {},
       "k",
       Built{"chat", "gpt-x", "https://api.openai.com/v1"}},
      {"model of spaces: default",
       K::deepSeek,
       "   ",
       {},
       "k",
       Built{"chat", "deepseek-chat", "https://api.deepseek.com/v1"}},
      {"no key", K::openAI, "", {}, std::nullopt, std::nullopt},
      {"empty key", K::claude, "", {}, "", std::nullopt},
      {"key used as stored",
       K::claude,
       "",
       {},
       " k ",
       Built{"claude", "claude-sonnet-5", "https://api.anthropic.com/v1"}},
      {"gemini",
       K::gemini,
       "",
       {},
       "k",
       Built{"gemini", "gemini-2.0-flash", "https://generativelanguage.googleapis.com/v1beta"}},
      {"compatible without base", K::compatible, "m", {}, "k", std::nullopt},
      {"compatible without model", K::compatible, "", {{"compatible", "https://my.example/v1"}}, "k", std::nullopt},
      {"compatible",
       K::compatible,
       "m",
       {{"compatible", "https://my.example/v1/chat/completions"}},
       "k",
       Built{"chat", "m", "https://my.example/v1"}},
      {"local kinds need no key",
       K::ollama,
       "",
       {},
       std::nullopt,
       Built{"chat", "llama3.2-vision", "http://localhost:11434/v1"}},
      {"lm studio", K::lmStudio, "", {}, std::nullopt, Built{"chat", "local-model", "http://localhost:1234/v1"}},
      {"blank custom base: default",
       K::ollama,
       "",
       {{"ollama", " \t "}},
       std::nullopt,
       Built{"chat", "llama3.2-vision", "http://localhost:11434/v1"}},
      {"refused custom base: nothing", K::openAI, "", {{"openAI", "ftp://example.com/v1"}}, "k", std::nullopt},
      {"plain http to the network: nothing",
       K::ollama,
       "",
       {{"ollama", "http://192.168.1.9:11434/v1"}},
       std::nullopt,
       std::nullopt},
      {"another kind's base is not used",
       K::openAI,
       "",
       {{"openRouter", "ftp://x"}},
       "k",
       Built{"chat", "gpt-4o-mini", "https://api.openai.com/v1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new store for each row, so that a key from an earlier row cannot satisfy a later one that
    // expects none.
    auto credentials = std::make_shared<InMemoryCredentialStore>();
    if (row.key) credentials->setString(row.key, AIServiceFactory::credentialAccount(row.kind));
    AppSettings settings;
    settings.aiProvider = row.kind;
    settings.aiModel = row.model;
    settings.aiBaseURLs = row.baseURLs;
    // The factory shares the store that was just filled. The HTTP client is only handed over, as
    // the test reads the provider's fields and asks it for nothing.
    const AIServiceFactory factory(credentials, std::make_shared<CurlAIHTTPClient>());
    EXPECT_EQ(describe(factory.makeProvider(settings)), row.expected);
  }
}

TEST(AIServiceFactoryTest, AKeyBelongsToItsKindOnlyAndAnUnreadableStoreIsNoKey) {
  auto credentials = std::make_shared<InMemoryCredentialStore>();
  // The value comes first and the account second; with two string literals a swap would still
  // compile.
  credentials->setString("k", AIServiceFactory::credentialAccount(K::openAI));
  AppSettings settings;
  settings.aiProvider = K::openRouter;
  // Both kinds use the same chat wire, yet the key stored for openAI must not be sent to
  // OpenRouter, so there is no provider.
  EXPECT_EQ(AIServiceFactory(credentials, nullptr).makeProvider(settings), nullptr);

  // Throws on reading, which differs from having no value. The factory has to catch this itself,
  // because an exception leaving `makeProvider` would fail the test.
  struct Unreadable final : CredentialStore {
    std::optional<std::string> string(const std::string&) const override {
      throw CredentialStoreError::keychain(KeychainStatus::notAvailable);
    }
    void setString(const std::optional<std::string>&, const std::string&) override {}
    std::vector<std::string> accounts() const override { return {}; }
  };
  // Back to a kind that requires a key, so the null result comes from the failed read.
  settings.aiProvider = K::openAI;
  EXPECT_EQ(AIServiceFactory(std::make_shared<Unreadable>(), nullptr).makeProvider(settings), nullptr);
}

TEST(AIServiceFactoryTest, TheOpenRouterKindNamesTheProduct) {
  auto credentials = std::make_shared<InMemoryCredentialStore>();
  credentials->setString("k", AIServiceFactory::credentialAccount(K::openRouter));
  AppSettings settings;
  settings.aiProvider = K::openRouter;
  // The factory is a temporary that is gone after this statement, so what follows also relies on
  // the provider standing on its own.
  const auto provider = AIServiceFactory(credentials, nullptr).makeProvider(settings);
  // A borrowed pointer: `provider` must stay alive for as long as `chat` is used.
  const auto* chat = dynamic_cast<const OpenAICompatibleProvider*>(provider.get());
  ASSERT_NE(chat, nullptr);
  // The headers are compared as a whole, so one more or one fewer fails as well as a changed
  // value.
  EXPECT_EQ(chat->configuration().extraHeaders,
            (HTTPHeaders{{"HTTP-Referer", AIServiceFactory::productPageURL}, {"X-Title", "Palvex"}}));
  EXPECT_EQ(chat->displayName(), "OpenRouter");
}

}  // namespace
}  // namespace palvex
