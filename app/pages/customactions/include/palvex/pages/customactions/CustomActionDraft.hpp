#pragma once

// The editable copy of one script action that the editor sheet binds to. It
// always holds a symbol name, has no dates, knows whether it is new, and turns
// itself back into the action to store. A plain value; main thread in
// practice, but nothing in it depends on a thread.

#include <optional>
#include <string>

#include "palvex/core/catalogue/CustomAction.hpp"
#include "palvex/pages/customactions/CustomActionIcons.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

struct CustomActionDraft {
  UUID id = UUID::random();
  std::string name;
  CustomActionTarget target = CustomActionTarget::files;
  bool allowsMultipleSelection = true;
  std::string script = scriptTemplate();
  CustomActionOutput output = CustomActionOutput::none;
  bool notifies = false;
  bool notifiesWithOutput = false;
  bool isEnabled = true;
  std::string symbol{CustomAction::defaultSymbol};
  bool runsPerItem = false;
  FileTypeScope fileTypes;
  bool asksParameters = true;
  double timeout = CustomAction::defaultTimeout;
  bool isNew = true;

  // A new action's draft: the defaults above.
  CustomActionDraft() = default;
  // The draft of a stored action ("terminal" when it has no symbol).
  explicit CustomActionDraft(const CustomAction& action);

  // The script a new action starts with: a POSIX shell script that prints the
  // SHA-256 digest of every item it receives, with a comment line in the
  // current language.
  static std::string scriptTemplate();

  // The script is not blank and the symbol is valid (CustomActionIcons).
  bool canSave(const CustomActionIcons::Drawable& drawable = CustomActionIcons::hasSymbolTableEntry) const;

  // The action to store. `existing` is the stored action with this id, if
  // any: its creation date carries over. The name is trimmed ("customActions.
  // untitled" when nothing is left); dependent switches are stored off when
  // their master switch is off; "terminal" is stored as no symbol.
  CustomAction makeAction(const std::optional<CustomAction>& existing, Date now) const;

  bool operator==(const CustomActionDraft&) const = default;
};

}  // namespace palvex
