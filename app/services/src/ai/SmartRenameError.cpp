/*
 * Builds the errors shown to the user when a smart rename fails. The factories pick a case, and
 * the constructor looks up its localized text and stores it as what(), with the case and detail
 * kept for callers. userFacing creates several of these from AIError.
 */
#include "palvex/services/ai/SmartRenameError.hpp"

#include <utility>

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

namespace {

// Only serviceFailed uses the detail, which fills the "%@" of its text; the other cases have fixed
// texts.
std::string messageFor(SmartRenameError::Case errorCase, const std::string& detail) {
  using Case = SmartRenameError::Case;
  switch (errorCase) {
    case Case::serviceFailed:
      return L10n::format("rename.smart.error.failed %@", detail);
    case Case::countMismatch:
      return L10n::string("rename.smart.error.countMismatch");
    case Case::notConfigured:
      return L10n::string("rename.smart.unavailable");
    case Case::privacyDeclined:
      return L10n::string("rename.smart.error.privacyDeclined");
    case Case::unauthorized:
      return L10n::string("rename.smart.error.unauthorized");
    case Case::serviceUnreachable:
      return L10n::string("rename.smart.error.unreachable");
    case Case::invalidKey:
      return L10n::string("rename.smart.error.invalidKey");
  }
  // Needed for a value that matches no enumerator, which gives an empty message.
  return {};
}

}  // namespace

// The text is made before detail is moved away, as the base class is initialized first. It is
// looked up once, so a later language change does not alter an existing error.
SmartRenameError::SmartRenameError(Case errorCase, std::string detail)
    : std::runtime_error(messageFor(errorCase, detail)), case_(errorCase), detail_(std::move(detail)) {}

SmartRenameError SmartRenameError::serviceFailed(std::string text) { return {Case::serviceFailed, std::move(text)}; }
SmartRenameError SmartRenameError::countMismatch() { return {Case::countMismatch, {}}; }
SmartRenameError SmartRenameError::notConfigured() { return {Case::notConfigured, {}}; }
SmartRenameError SmartRenameError::privacyDeclined() { return {Case::privacyDeclined, {}}; }
SmartRenameError SmartRenameError::unauthorized() { return {Case::unauthorized, {}}; }
SmartRenameError SmartRenameError::serviceUnreachable() { return {Case::serviceUnreachable, {}}; }
SmartRenameError SmartRenameError::invalidKey() { return {Case::invalidKey, {}}; }

std::string SmartRenameError::errorDomain() const { return "SmartRenameError"; }

// One above the enumerator's value, so no case with value 0 or more gets code 0.
std::int64_t SmartRenameError::errorCode() const { return static_cast<std::int64_t>(case_) + 1; }

}  // namespace palvex
