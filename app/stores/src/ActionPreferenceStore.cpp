/*
 * Keeps the action preferences in memory and in their file. Each public change here is a small
 * edit handed to mutate, which works on a copy, compares it with the current value, and only for a
 * real difference replaces the value, tells the observers and then saves.
 */
#include "palvex/stores/ActionPreferenceStore.hpp"

#include <utility>

namespace palvex {

ActionPreferenceStore::ActionPreferenceStore(const FileURL& container,
                                             std::shared_ptr<ConfigurationPublisher> publisher)
    : file_(fileName, container, std::move(publisher)) {
  preferences_ = file_.load(ActionPreferences()).value;
}

void ActionPreferenceStore::reloadIfUnreadable() {
  if (auto stored = file_.reloadIfUnreadable()) setPreferences(std::move(*stored));
}

void ActionPreferenceStore::setPreferences(ActionPreferences preferences) {
  if (preferences == preferences_) return;
  preferences_ = std::move(preferences);
  observers_.notify(preferences_);
}

template <typename Change>
void ActionPreferenceStore::mutate(Change&& change) {
  // Must come before the copy, or the edit would start from the fallback and the save could
  // overwrite a document that has become readable.
  reloadIfUnreadable();
  ActionPreferences copy = preferences_;
  change(copy);
  if (copy == preferences_) return;
  setPreferences(std::move(copy));
  // Saves the member because the copy has been moved from; observers have already run by now.
  file_.save(preferences_);
}

void ActionPreferenceStore::recordUse(const ActionID& id, const std::optional<InvocationParameter>& parameter,
                                      Date at) {
  mutate([&](ActionPreferences& copy) {
    if (parameter) {
      if (const std::string* option = parameter->asOption(); option && *option != "other" && *option != "custom")
        copy.recordOption(*option, id);
    }
    const auto stored = preferences_.lastUsed.find(id);
    // A repeat sooner than lastUsedGranularity leaves the time alone, so without a new option
    // mutate sees no difference and writes nothing.
    if (stored == preferences_.lastUsed.end() || at - stored->second >= lastUsedGranularity) copy.recordUse(id, at);
  });
}

void ActionPreferenceStore::setBehavior(const QuickBehavior& behavior, const ActionDefinition& definition) {
  mutate([&](ActionPreferences& copy) { copy.setBehavior(behavior, definition); });
}

void ActionPreferenceStore::setCustomActionsInline(bool isInline, const ActionDefinition& definition) {
  mutate([&](ActionPreferences& copy) { copy.setCustomActionsInline(isInline, definition.id); });
}

void ActionPreferenceStore::setOption(const std::string& optionID, bool enabled, const ActionDefinition& definition) {
  mutate([&](ActionPreferences& copy) { copy.setOption(optionID, enabled, definition); });
}

}  // namespace palvex
