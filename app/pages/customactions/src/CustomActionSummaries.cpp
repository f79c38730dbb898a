/*
 * Turns an action, its file types or a declared parameter into one line of text. Each function
 * collects its parts in a fixed order and then joins them, leaving out settings that have no
 * effect. action() calls scope() for the file types, and scope() words its list through
 * englishList().
 */
#include "palvex/pages/customactions/CustomActionSummaries.hpp"

#include <variant>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/Overloaded.hpp"

namespace palvex::CustomActionSummaries {

namespace {

constexpr std::string_view kDot = " \u00B7 ";

// Puts the separator between parts only, so one part comes back unchanged and an empty list gives
// an empty text.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) text += separator;
    text += parts[index];
  }
  return text;
}

}  // namespace

std::string englishList(const std::vector<std::string>& items) {
  switch (items.size()) {
    case 0:
      return {};
    case 1:
      return items.front();
    case 2:
      return items[0] + " and " + items[1];
    default: {
      // Everything but the last item is joined by commas, and the last follows ", and ". For A, B
      // and C the head is "A, B", which gives "A, B, and C".
      std::vector<std::string> head(items.begin(), items.end() - 1);
      return joined(head, ", ") + ", and " + items.back();
    }
  }
}

std::string scope(const FileTypeScope& scope) {
  if (scope.isAllFiles()) return L10n::string("customActions.fileTypes.all");
  std::vector<std::string> parts;
  // Walks the offered kinds rather than the scope's own set, which fixes the order: a scope with
  // audio and image names the image kind first.
  for (FileKind kind : scopeKinds) {
    if (scope.kinds.contains(kind)) parts.push_back(L10n::fileKindName(kind));
  }
  // The set is already in ascending byte order.
  for (const auto& extension : scope.extensions) parts.push_back("." + extension);
  return englishList(parts);
}

// Inside this function the parameter hides the function's name, while scope() below still means
// the function above.
std::string action(const CustomAction& action) {
  std::vector<std::string> parts{L10n::string(titleKey(action.target))};
  if (action.target != CustomActionTarget::folders && !action.fileTypes.isAllFiles()) {
    parts.push_back(scope(action.fileTypes));
  }
  // Per item is mentioned only together with several items, matching makeAction, which stores it
  // as off without them.
  if (action.allowsMultipleSelection) {
    parts.push_back(L10n::string("customActions.supportsMultiple"));
    if (action.runsPerItem) parts.push_back(L10n::string("customActions.summary.perItem"));
  }
  if (action.output != CustomActionOutput::none) parts.push_back(L10n::string(titleKey(action.output)));
  if (action.notifies) {
    parts.push_back(L10n::string(action.notifiesWithOutput ? "customAction.summary.notifyWithOutput"
                                                           : "customAction.summary.notify"));
  }
  return joined(parts, kDot);
}

std::string parameter(const CustomActionParameter& parameter) {
  std::string kind;
  // Starts as the raw value. The choice and toggle branches replace it with readable text; number
  // and text leave it alone.
  std::string shownDefault = parameter.defaultValue;
  std::visit(Overloaded{
                 [&](const CustomActionParameter::Choice& choice) {
                   std::vector<std::string> labels;
                   for (const auto& option : choice.options) labels.push_back(option.label);
                   kind = joined(labels, " / ");
                   // The first option with the default's value supplies its label. With options
                   // small=S and large=L and the default "large", the line reads "S / L" and then
                   // names L as the default. If no option matches, the raw value stays.
                   for (const auto& option : choice.options) {
                     if (option.value == parameter.defaultValue) {
                       shownDefault = option.label;
                       break;
                     }
                   }
                 },
                 [&](const CustomActionParameter::Number& number) {
                   // A range from 1 to 10 reads "1 – 10"; without a range the general word for a
                   // number is used.
                   kind = number.range ? CustomActionParameter::format(number.range->lower) + " \u2013 " +
                                             CustomActionParameter::format(number.range->upper)
                                       : L10n::string("customActions.parameters.kind.number");
                 },
                 [&](const CustomActionParameter::Text&) { kind = L10n::string("customActions.parameters.kind.text"); },
                 [&](const CustomActionParameter::Toggle&) {
                   kind = L10n::string("customActions.parameters.kind.toggle");
                   // Any value other than "true", even an empty one, reads as off, so a toggle
                   // without a declared default still gets one in its line.
                   shownDefault = L10n::string(parameter.defaultValue == "true" ? "customActions.parameters.on"
                                                                                : "customActions.parameters.off");
                 },
             },
             parameter.kind);
  // With no default to show, the line ends after the kind and has no trailing dot.
  if (shownDefault.empty()) return kind;
  return kind + std::string(kDot) + L10n::format("customActions.parameters.default %@", shownDefault);
}

}  // namespace palvex::CustomActionSummaries
