#pragma once

// Owns the per-action preferences ("action-preferences.json"): the quick
// options the menu offers, how it treats them, the last option chosen and
// when each action was last used. The menu editor changes the first two; the
// operation pipeline records every successful use. Main thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "palvex/core/catalogue/ActionPreferences.hpp"
#include "palvex/core/catalogue/Invocation.hpp"
#include "palvex/core/channel/DocumentNames.hpp"
#include "palvex/stores/ConfigurationFile.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class ActionPreferenceStore {
 public:
  static constexpr std::string_view fileName = DocumentNames::actionPreferences;
  // A use this soon after the recorded one keeps the recorded time, so that
  // repeating an action does not rewrite the document every time.
  static constexpr std::chrono::seconds lastUsedGranularity{3600};

  // Loads the document; a missing or corrupt one gives empty preferences.
  // Loading never writes.
  ActionPreferenceStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher);
  ActionPreferenceStore(const ActionPreferenceStore&) = delete;
  ActionPreferenceStore& operator=(const ActionPreferenceStore&) = delete;

  const ActionPreferences& preferences() const { return preferences_; }
  // Replaces the value in memory; observers hear of it only when it differs.
  // Never writes.
  void setPreferences(ActionPreferences preferences);

  // Records a successful use at `at`: an option parameter other than "other"
  // and "custom" becomes the action's last option; the time of use is stored
  // when none is stored or the stored one lies at least an hour before `at`.
  void recordUse(const ActionID& id, const std::optional<InvocationParameter>& parameter, Date at);
  void setBehavior(const QuickBehavior& behavior, const ActionDefinition& definition);
  void setCustomActionsInline(bool isInline, const ActionDefinition& definition);
  void setOption(const std::string& optionID, bool enabled, const ActionDefinition& definition);

  const ConfigurationFile<ActionPreferences>& file() const { return file_; }

  [[nodiscard]] Observation observe(Observers<ActionPreferences>::Callback callback) {
    return observers_.add(std::move(callback));
  }

 private:
  // Takes the stored document as the value when the last load could not read
  // it and it can be read now (see ConfigurationFile); called before a change.
  void reloadIfUnreadable();
  // Applies `change` to a copy; writes only when the copy differs.
  template <typename Change>
  void mutate(Change&& change);

  ActionPreferences preferences_;
  ConfigurationFile<ActionPreferences> file_;
  Observers<ActionPreferences> observers_;
};

}  // namespace palvex
