#pragma once

// The one error type of the executors and of the helpers they share. Each case
// carries what the user needs to read and nothing more, and has a user text
// looked up by key: the coordinator shows that text in its error notice and
// writes it as the reason of every failed input, so it is also what the
// results file records. Single inputs that fail inside a batch are not thrown:
// they become ActionFailure entries, usually with the text of one of these
// cases as the reason.
//
// A stopped task is not an ExecutionError: it throws CancellationError
// (palvex/support/Cancellation.hpp). The `cancelled` case here says that the
// user dismissed a prompt or cancelled a conflict.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/support/Error.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class ExecutionError : public std::runtime_error, public ReportableError {
 public:
  // In declaration order; errorCode() is the position, counted from 1.
  enum class Case {
    unsupportedAction,            // ActionID
    notADirectory,                // URL
    destinationExists,            // URL
    createFailed,                 // URL, underlying text
    applicationNotFound,          // name
    openFailed,                   // name
    invalidName,                  // the explanation, a whole sentence for the user
    customActionFailed,           // name, detail
    customActionNoMatchingItems,  // name
    customActionDisabled,         // name
    renameFailed,                 // text
    pdfFailed,                    // file name, reason
    archiveFailed,                // file name, reason
    mediaFailed,                  // file name, reason
    imageFailed,                  // file name, reason
    toolFailed,                   // tool name, detail
    noInput,
    locationUnavailable,
    cancelled,
    aiNotConfigured,
    mixedLocations,
    noTerminal,                   // name of an application that runs in a terminal window
  };

  // What a case carries: nothing, an action identifier, a URL, a URL and a
  // text, one text, or two texts.
  using Payload = std::variant<std::monostate, ActionID, FileURL, std::pair<FileURL, std::string>, std::string,
                               std::pair<std::string, std::string>>;

  static ExecutionError unsupportedAction(ActionID actionID);
  static ExecutionError notADirectory(FileURL url);
  static ExecutionError destinationExists(FileURL url);
  static ExecutionError createFailed(FileURL url, std::string underlying);
  static ExecutionError applicationNotFound(std::string name);
  static ExecutionError openFailed(std::string name);
  static ExecutionError invalidName(std::string name);
  static ExecutionError customActionFailed(std::string name, std::string detail);
  static ExecutionError customActionNoMatchingItems(std::string name);
  static ExecutionError customActionDisabled(std::string name);
  static ExecutionError renameFailed(std::string text);
  static ExecutionError pdfFailed(std::string fileName, std::string reason);
  static ExecutionError archiveFailed(std::string fileName, std::string reason);
  static ExecutionError mediaFailed(std::string fileName, std::string reason);
  static ExecutionError imageFailed(std::string fileName, std::string reason);
  static ExecutionError toolFailed(std::string name, std::string detail);
  static ExecutionError noInput();
  static ExecutionError locationUnavailable();
  static ExecutionError cancelled();
  static ExecutionError aiNotConfigured();
  static ExecutionError mixedLocations();
  static ExecutionError noTerminal(std::string name);

  Case errorCase() const { return case_; }
  const Payload& payload() const { return payload_; }

  // The case's name as declared ("createFailed"), for log records.
  std::string_view caseName() const;
  // The key of the user text: "error.createFailed %@ %@", "error.pdf %@ %@",
  // "error.noInput", "rename.smart.unavailable" (aiNotConfigured), ...
  std::string_view textKey() const;
  // The user text: the key's text with the payload filled in (URLs as their
  // last path component), looked up now; the key with the values filled in
  // when the table lacks it. Never empty.
  std::string errorDescription() const;

  // what() holds the user text as it was when the error was made.

  std::string errorDomain() const override { return "com.tomsel.palvex.ExecutionError"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_) + 1; }

  // Equal when case and payload are equal.
  bool operator==(const ExecutionError& other) const { return case_ == other.case_ && payload_ == other.payload_; }

 private:
  ExecutionError(Case errorCase, Payload payload);

  Case case_;
  Payload payload_;
};

}  // namespace palvex
