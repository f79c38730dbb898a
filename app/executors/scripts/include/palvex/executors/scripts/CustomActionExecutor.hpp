#pragma once

// The runner of one user script action ("custom.<UUID>"). The registry makes
// one for each such request, over the lookup that finds the stored action.
//
// A run: look the action up; keep the request's inputs that exist and that
// the action accepts, in request order; ask for the script's declared
// parameters (or take the remembered ones) and remember them; write the
// script into a private scratch folder (made 0700, so no other user can read
// it) as a file of its own (created exclusively, mode 0700); start its
// interpreter (and the argument of its "#!" line) with the script's path and
// the item paths as arguments (never through a shell string), the items as
// JSON on standard input and in
// "PALVEX_…" variables; then turn the exit and the output into the outcome:
// the clipboard, a system notification (the toast when posting fails) and
// the result, whose warning is the whole output. The scratch folder and the
// script go away when the run ends, on every path.
//
// The script runs once for all items, or once per item when the action says
// so and there are two or more. Each process leads a process group of its
// own, so a time-out or a stop ends whatever the script started too.

#include <cstddef>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "palvex/core/catalogue/CustomAction.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/ExecutorRegistry.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

class CustomActionExecutor final : public ActionExecutor {
 public:
  using Lookup = ExecutorRegistry::CustomLookup;

  // Bytes kept of each of standard output and standard error.
  static constexpr std::size_t outputLimit = 256000;
  // Characters (as the user sees them) of a notification's body and of a
  // failure's detail taken from standard error.
  static constexpr std::size_t notificationBodyLength = 200;
  static constexpr std::size_t failureDetailLength = 500;
  // The shell of a script without a "#!" line when $SHELL is no use.
  static constexpr std::string_view defaultShell = "/bin/sh";

  CustomActionExecutor(ActionID actionID, Lookup lookup) : actionID_(std::move(actionID)), lookup_(std::move(lookup)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }
  int maxConcurrency() const override { return 2; }
  bool readsTools() const override { return true; }

  // Runs the action on the request's thread. Throws, in the order checked:
  // ExecutionError::unsupportedAction when the identifier holds no UUID or no
  // action has it; customActionDisabled when the action is switched off;
  // customActionNoMatchingItems when no input exists and is accepted;
  // cancelled when the parameter prompt is dismissed (nothing remembered,
  // nothing written); the file system's std::system_error when the script
  // cannot be written; std::system_error when the interpreter cannot be
  // started; customActionFailed when a single run fails (its detail is
  // failureDetail), when every item of a per-item run fails (the first
  // item's reason), when the selection is too large to hand to a program
  // (the detail says so; nothing is cut short) or when a single run holds a
  // path that is not UTF-8 (a per-item run fails that item alone).
  // CancellationError when `stop` ends the run; the script's process group
  // is stopped first.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // The shell for a script without a "#!" line: $SHELL when it is an absolute
  // path of an executable file, else defaultShell.
  static FileURL fallbackShell();
  // How the script is started, read from its "#!" line as the kernel reads
  // it: the program is the first word (ending at a space or a tab), and the
  // rest of the line, less the spaces and tabs around it, is one argument
  // given before the script's path ("#!/usr/bin/env -S python3 -u" gives
  // "/usr/bin/env" and "-S python3 -u"); none when nothing follows.
  struct Interpreter {
    std::string program;
    std::optional<std::string> argument;
    bool operator==(const Interpreter&) const = default;
  };
  // `fallbackShell()` without an argument for a script without "#!" or with
  // nothing after it. The program is returned as written, so it may be
  // relative or missing.
  static Interpreter interpreter(std::string_view script);
  // The text written to the script file: the script as it is when it begins
  // with "#!", else "#!" + fallbackShell(), a line feed and the script.
  static std::string scriptFileText(std::string_view script);
  // "customAction." + the action's UUID text: where its parameters are remembered.
  static std::string memoryScope(const UUID& actionID);
  // The parameter variables ("PALVEX_PARAM_<KEY>") of the action's declared
  // parameters: the remembered values normalised again, then, when the action
  // asks, the prompt's answers normalised; remembered afterwards (also when no
  // prompt was shown). None declared: empty, nothing asked or remembered. A
  // dismissed prompt throws ExecutionError::cancelled() (CancellationError
  // when `stop` ended it). The context's memory may be null (nothing is
  // remembered then), its panels too (then asking counts as dismissed).
  static std::map<std::string, std::string> parameterEnvironment(const CustomAction& action,
                                                                 const ExecutionContext& context,
                                                                 std::stop_token stop = {});
  // The variables of one run before the parameters: the input's "PALVEX_COUNT",
  // "PALVEX_ITEMS_JSON" and "PALVEX_DIR", "PALVEX_TOOL_<ID>" of each recorded
  // tool, and PATH: the tools' folders (each once, sorted), the package
  // search folders, then the inherited PATH (or the standard folders). Throws
  // what CustomActionInput::environment throws.
  static std::map<std::string, std::string> environment(const CustomActionInput& input, const FileURL& directory,
                                                        const InstalledTools& tools);
  // Why a run failed: the time-out text when it timed out, else the first
  // failureDetailLength characters of standard error, else the exit-status text.
  static std::string failureDetail(const ProcessRunner::Output& output);

 private:
  ActionID actionID_;
  Lookup lookup_;
};

}  // namespace palvex
