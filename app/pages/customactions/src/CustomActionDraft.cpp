/*
 * Carries a script action into the editor and back. The constructor copies a stored action into a
 * draft, canSave tells whether the draft may be stored, and makeAction builds the action with its
 * dependent settings tidied. makeAction does not call canSave itself, so the caller has to ask
 * first.
 */
#include "palvex/pages/customactions/CustomActionDraft.hpp"

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

// The id comes from the action, so no random one is made, and a missing symbol is filled with the
// default name. makeAction reverses that last step.
CustomActionDraft::CustomActionDraft(const CustomAction& action)
    : id(action.id),
      name(action.name),
      target(action.target),
      allowsMultipleSelection(action.allowsMultipleSelection),
      script(action.script),
      output(action.output),
      notifies(action.notifies),
      notifiesWithOutput(action.notifiesWithOutput),
      isEnabled(action.isEnabled),
      symbol(action.symbol.value_or(std::string(CustomAction::defaultSymbol))),
      runsPerItem(action.runsPerItem),
      fileTypes(action.fileTypes),
      asksParameters(action.asksParameters),
      timeout(action.timeout),
      isNew(false) {}

// The translated comment must stay on one line, or its remainder would run as shell code. The
// quotes in the loop keep an item such as "a b.txt" whole.
std::string CustomActionDraft::scriptTemplate() {
  // Debian has no zsh by default and no shasum; sh and coreutils are always there.
  return "#!/bin/sh\n"
         "# " +
         L10n::string("customActions.template.comment") +
         "\n"
         "for item in \"$@\"; do\n"
         "  sha256sum \"$item\"\n"
         "done";
}

// Trimming serves the check only; makeAction stores the script exactly as typed.
bool CustomActionDraft::canSave(const CustomActionIcons::Drawable& drawable) const {
  return !trimmed(script).empty() && CustomActionIcons::isValid(symbol, drawable);
}

CustomAction CustomActionDraft::makeAction(const std::optional<CustomAction>& existing, Date now) const {
  CustomAction action;
  action.id = id;
  action.name = trimmed(name);
  if (action.name.empty()) action.name = L10n::string("customActions.untitled");
  action.target = target;
  action.allowsMultipleSelection = allowsMultipleSelection;
  action.script = script;
  action.output = output;
  action.notifies = notifies;
  action.notifiesWithOutput = notifies && notifiesWithOutput;
  action.isEnabled = isEnabled;
  action.timeout = timeout;
  // An edit keeps the first creation date, while a new action gets the same moment for both dates.
  action.createdAt = existing ? existing->createdAt : now;
  action.modifiedAt = now;
  if (symbol != CustomAction::defaultSymbol) action.symbol = symbol;
  action.runsPerItem = allowsMultipleSelection && runsPerItem;
  action.fileTypes = fileTypes;
  action.asksParameters = asksParameters;
  return action;
}

}  // namespace palvex
