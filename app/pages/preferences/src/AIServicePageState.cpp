/*
 * Derives everything the AI service page shows from the model in a single pass. It changes nothing
 * in the model and keeps nothing between calls, so two results can be compared to see whether the
 * page must change.
 */
#include "palvex/pages/preferences/AIServicePageState.hpp"

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/stores/ai/AIProviderKindProperties.hpp"

namespace palvex {

AIServicePageState AIServicePageState::of(const AIServiceSettingsModel& model) {
  const AIProviderKind kind = model.provider();
  AIServicePageState state;
  state.hintKey = "prefs.ai.hint." + std::string(rawValue(kind));
  // The button hands the address to the browser: nothing but https.
  if (auto page = AIProviderKinds::keyPageURL(kind); page && page->starts_with("https://")) {
    state.keyPageURL = std::move(page);
  }
  state.showsKeyField = AIProviderKinds::requiresAPIKey(kind);
  const bool hasKey = model.hasKey(kind);
  state.keyPlaceholderKey = hasKey ? "prefs.ai.keyConfigured" : "prefs.ai.keyPlaceholder";
  // With a stored key, a draft of "sk-new" hides the row, and an empty draft brings it back.
  state.showsStoredKey = state.showsKeyField && hasKey && model.apiKeyDraft().empty();
  const std::string defaultModel = AIProviderKinds::defaultModel(kind);
  state.modelPlaceholder = defaultModel.empty() ? L10n::string("prefs.ai.modelName") : defaultModel;
  state.baseURLPlaceholder = AIProviderKinds::defaultBaseURL(kind).value_or(L10n::string("prefs.ai.baseURLExample"));
  state.showsBaseURLWarning = !model.isBaseURLValid();
  state.accessFooterKey = AIProviderKinds::isLocal(kind) ? "prefs.ai.localHint" : "prefs.ai.keyHint";
  // A test that is already running blocks a second one.
  state.canTest = model.isConfigured() &&
                  model.connectionStatus().kind() != AIServiceSettingsModel::ConnectionStatus::Kind::testing;
  return state;
}

}  // namespace palvex
