/*
 * Builds the errors that executors throw, each a case with a payload and a localized text. A
 * factory picks the case and the payload type that fits it, the constructor formats the message
 * from both, and a table indexed by the case gives its name and text key. The payload's values
 * must match the placeholders of that key in number and order, and the factories are what keeps
 * the two in step.
 */
#include "palvex/pipeline/ExecutionError.hpp"

#include <vector>

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

namespace {

// The name identifies the case, and the key is the text shown to the user. The two need not
// resemble each other: pdfFailed uses "error.pdf %@ %@", and aiNotConfigured borrows
// "rename.smart.unavailable".
struct CaseTexts {
  std::string_view name;
  std::string_view key;
};

// Indexed by ExecutionError::Case.
constexpr CaseTexts kCaseTexts[] = {
    {"unsupportedAction", "error.unsupportedAction %@"},
    {"notADirectory", "error.notADirectory %@"},
    {"destinationExists", "error.destinationExists %@"},
    {"createFailed", "error.createFailed %@ %@"},
    {"applicationNotFound", "error.applicationNotFound %@"},
    {"openFailed", "error.openFailed %@"},
    {"invalidName", "error.invalidName %@"},
    {"customActionFailed", "error.customActionFailed %@ %@"},
    {"customActionNoMatchingItems", "error.customActionNoMatchingItems %@"},
    {"customActionDisabled", "error.customActionDisabled %@"},
    {"renameFailed", "error.renameFailed %@"},
    {"pdfFailed", "error.pdf %@ %@"},
    {"archiveFailed", "error.archive %@ %@"},
    {"mediaFailed", "error.media %@ %@"},
    {"imageFailed", "error.image %@ %@"},
    {"toolFailed", "error.toolFailed %@ %@"},
    {"noInput", "error.noInput"},
    {"locationUnavailable", "error.locationUnavailable"},
    {"cancelled", "error.cancelled"},
    {"aiNotConfigured", "rename.smart.unavailable"},
    {"mixedLocations", "error.mixedLocations"},
    {"noTerminal", "error.noTerminal %@"},
};

// The enum value is the row number, so a case added to or moved within the enum needs its row at
// the same position; otherwise later cases would take their neighbour's text.
const CaseTexts& textsOf(ExecutionError::Case errorCase) { return kCaseTexts[static_cast<std::size_t>(errorCase)]; }

// The values a payload puts into its key's placeholders, in order. A URL
// shows only its last path component: the rest of the path is not the user's
// concern in a notice.
std::vector<L10nArgument> valuesOf(const ExecutionError::Payload& payload) {
  // One overload per payload alternative, chosen by type alone; the case plays no part. An
  // alternative without a matching overload would not compile.
  struct Visitor {
    std::vector<L10nArgument> operator()(const std::monostate&) const { return {}; }
    std::vector<L10nArgument> operator()(const ActionID& id) const { return {id.rawValue()}; }
    std::vector<L10nArgument> operator()(const FileURL& url) const { return {url.lastPathComponent()}; }
    // For createFailed with /home/u/Docs/a.txt and "disk full" this gives "a.txt", then "disk
    // full", filling the two placeholders in that order.
    std::vector<L10nArgument> operator()(const std::pair<FileURL, std::string>& value) const {
      return {value.first.lastPathComponent(), value.second};
    }
    // Plain text is passed on whole, unlike a URL, so a caller that has a path must cut it down to
    // the file name itself.
    std::vector<L10nArgument> operator()(const std::string& text) const { return {text}; }
    std::vector<L10nArgument> operator()(const std::pair<std::string, std::string>& value) const {
      return {value.first, value.second};
    }
  };
  return std::visit(Visitor{}, payload);
}

// Used both for what() at construction and for errorDescription() later, so both texts come from
// the same key and values.
std::string describe(ExecutionError::Case errorCase, const ExecutionError::Payload& payload) {
  const auto values = valuesOf(payload);
  return L10n::formatWith(textsOf(errorCase).key, values);
}

}  // namespace

// The base class is initialized before the members, so describe() reads the payload while it is
// still intact; only afterwards is it moved into payload_.
ExecutionError::ExecutionError(Case errorCase, Payload payload)
    : std::runtime_error(describe(errorCase, payload)), case_(errorCase), payload_(std::move(payload)) {}

std::string_view ExecutionError::caseName() const { return textsOf(case_).name; }
std::string_view ExecutionError::textKey() const { return textsOf(case_).key; }
// Formats anew on each call, whereas what() keeps the text made at construction.
std::string ExecutionError::errorDescription() const { return describe(case_, payload_); }

ExecutionError ExecutionError::unsupportedAction(ActionID actionID) {
  return ExecutionError(Case::unsupportedAction, std::move(actionID));
}
ExecutionError ExecutionError::notADirectory(FileURL url) {
  return ExecutionError(Case::notADirectory, std::move(url));
}
ExecutionError ExecutionError::destinationExists(FileURL url) {
  return ExecutionError(Case::destinationExists, std::move(url));
}
// The underlying reason is shown to the user as the second placeholder, so it should be readable
// text.
ExecutionError ExecutionError::createFailed(FileURL url, std::string underlying) {
  return ExecutionError(Case::createFailed, std::pair(std::move(url), std::move(underlying)));
}
ExecutionError ExecutionError::applicationNotFound(std::string name) {
  return ExecutionError(Case::applicationNotFound, std::move(name));
}
ExecutionError ExecutionError::openFailed(std::string name) {
  return ExecutionError(Case::openFailed, std::move(name));
}
ExecutionError ExecutionError::invalidName(std::string name) {
  return ExecutionError(Case::invalidName, std::move(name));
}
ExecutionError ExecutionError::customActionFailed(std::string name, std::string detail) {
  return ExecutionError(Case::customActionFailed, std::pair(std::move(name), std::move(detail)));
}
ExecutionError ExecutionError::customActionNoMatchingItems(std::string name) {
  return ExecutionError(Case::customActionNoMatchingItems, std::move(name));
}
ExecutionError ExecutionError::customActionDisabled(std::string name) {
  return ExecutionError(Case::customActionDisabled, std::move(name));
}
ExecutionError ExecutionError::renameFailed(std::string text) {
  return ExecutionError(Case::renameFailed, std::move(text));
}
// Here the file is a plain string, not a FileURL, and appears in the message exactly as given. The
// archive, media and image errors below work the same way.
ExecutionError ExecutionError::pdfFailed(std::string fileName, std::string reason) {
  return ExecutionError(Case::pdfFailed, std::pair(std::move(fileName), std::move(reason)));
}
ExecutionError ExecutionError::archiveFailed(std::string fileName, std::string reason) {
  return ExecutionError(Case::archiveFailed, std::pair(std::move(fileName), std::move(reason)));
}
ExecutionError ExecutionError::mediaFailed(std::string fileName, std::string reason) {
  return ExecutionError(Case::mediaFailed, std::pair(std::move(fileName), std::move(reason)));
}
ExecutionError ExecutionError::imageFailed(std::string fileName, std::string reason) {
  return ExecutionError(Case::imageFailed, std::pair(std::move(fileName), std::move(reason)));
}
ExecutionError ExecutionError::toolFailed(std::string name, std::string detail) {
  return ExecutionError(Case::toolFailed, std::pair(std::move(name), std::move(detail)));
}
// The cases built with std::monostate have keys without placeholders, so their message is the bare
// text of the key.
ExecutionError ExecutionError::noInput() { return ExecutionError(Case::noInput, std::monostate()); }
ExecutionError ExecutionError::locationUnavailable() {
  return ExecutionError(Case::locationUnavailable, std::monostate());
}
ExecutionError ExecutionError::cancelled() { return ExecutionError(Case::cancelled, std::monostate()); }
ExecutionError ExecutionError::aiNotConfigured() { return ExecutionError(Case::aiNotConfigured, std::monostate()); }
ExecutionError ExecutionError::mixedLocations() { return ExecutionError(Case::mixedLocations, std::monostate()); }
ExecutionError ExecutionError::noTerminal(std::string name) {
  return ExecutionError(Case::noTerminal, std::move(name));
}

}  // namespace palvex
