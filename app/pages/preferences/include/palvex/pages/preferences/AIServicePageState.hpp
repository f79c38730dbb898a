#pragma once

// What the AI service page shows for the model's current state: which key
// row, which placeholders, which warnings and footer, whether the key-page
// button and the test button are there. Worked out afresh from the model on
// every change; the page only binds it. Main thread (it reads the model).

#include <optional>
#include <string>

#include "palvex/stores/ai/AIServiceSettingsModel.hpp"

namespace palvex {

struct AIServicePageState {
  // The text key of the provider's hint ("prefs.ai.hint.<kind>").
  std::string hintKey;
  // The vendor's page for making a key; only an https address, else none.
  std::optional<std::string> keyPageURL;
  // A key field for kinds that need one; "prefs.ai.keyNotNeeded" otherwise.
  bool showsKeyField = true;
  // "prefs.ai.keyConfigured" while a key is stored, else "prefs.ai.keyPlaceholder".
  std::string keyPlaceholderKey;
  // The stored-key row: a key is needed and stored, and nothing is typed.
  bool showsStoredKey = false;
  // Already looked up: the kind's default model, or "prefs.ai.modelName".
  std::string modelPlaceholder;
  // Already looked up: the kind's default endpoint, or an example address.
  std::string baseURLPlaceholder;
  bool showsBaseURLWarning = false;
  // The footer of the access section: "prefs.ai.localHint" or "prefs.ai.keyHint".
  std::string accessFooterKey;
  bool canTest = false;

  static AIServicePageState of(const AIServiceSettingsModel& model);
  bool operator==(const AIServicePageState&) const = default;
};

}  // namespace palvex
