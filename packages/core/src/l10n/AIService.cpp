#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Names of the provider kinds that are not a brand written one way
    {"ai.provider.qwen", "Qwen (Alibaba Cloud)"},
    {"ai.provider.moonshot", "Kimi (Moonshot AI)"},
    {"ai.provider.zhipu", "GLM (Zhipu AI)"},
    {"ai.provider.compatible", "OpenAI-compatible server"},
    // The AI service settings: the key and the connection test
    {"prefs.ai.keySaveFailed", "The API key could not be saved in the keyring."},
    {"prefs.ai.keyInvalid", "The API key holds a line break or another control character. Paste the key alone."},
    {"prefs.ai.test.notConfigured", "Choose a service and enter its API key first."},
    {"prefs.ai.test.ok %@", "Connected: %@"},
    {"prefs.ai.test.failed", "Connection failed"},
});

}  // namespace

std::span<const L10nEntry> aiServiceTexts() { return kTexts; }

}  // namespace palvex::l10n
