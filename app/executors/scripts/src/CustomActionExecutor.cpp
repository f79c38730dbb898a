/*
 * Turns one request into child processes and folds their results into one outcome. Control runs
 * from execute, which settles the action, its items, its parameters and its script file, into a
 * Run, a callable that starts one process for the items it is given. Either runOnce or runPerItem
 * calls it, and both end with deliver before notifySuccess, because the notification may quote
 * what deliver returned. The script file is a local of execute, so it has to outlive the calls
 * made through Run. Problems with the action or its items surface before the parameter prompt and
 * before anything is written.
 */
#include "palvex/executors/scripts/CustomActionExecutor.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "ScriptFile.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/Text.hpp"

// POSIX leaves this declaration to the program. It is read to measure what the child will inherit,
// not to change it.
extern char** environ;

namespace palvex {

namespace {

using Variables = std::map<std::string, std::string>;

constexpr std::string_view kStandardSearchPath = "/usr/bin:/bin:/usr/sbin:/sbin";

// An input as found on disk; isDirectory comes from stat, not from the way the request spelled the
// URL.
struct Item {
  FileURL url;
  bool isDirectory = false;

  // Built anew at each call. The path check and the run both go through it, so they judge the same
  // path and flag.
  CustomActionInput::Item input() const { return CustomActionInput::Item(url.path(), isDirectory); }
};

// The UUID after the first "." of the identifier (the whole identifier when
// it has none).
std::optional<UUID> actionUUID(const ActionID& id) {
  const std::string& raw = id.rawValue();
  // Only the first dot splits: in "custom.X" it is at index 6 and the text from 7 on is parsed.
  // With the dot last, dot + 1 equals the length, which substr accepts, and empty text is parsed.
  const auto dot = raw.find('.');
  return UUID::parse(dot == std::string::npos ? std::string_view(raw) : std::string_view(raw).substr(dot + 1));
}

// The inputs that exist and that the action accepts, in request order.
// Symbolic links count as what they point to; a dangling one is missing.
std::vector<Item> collectItems(const ActionRequest& request, const CustomAction& action) {
  std::vector<Item> items;
  for (const FileURL& url : request.inputURLs()) {
    struct stat info;
    // Any stat failure drops the input without an error, so a path behind an unreadable folder
    // counts as missing too.
    if (::stat(url.path().c_str(), &info) != 0) continue;
    const bool isDirectory = S_ISDIR(info.st_mode);
    if (!action.accepts(url, isDirectory)) continue;
    // The URL's flag is reset from the disk, so later steps see the kind the item has now.
    items.push_back({url.withDirectoryFlag(isDirectory), isDirectory});
  }
  return items;
}

// The folder of a single run. The items must not be empty, since front() is read; execute checks
// that first. For /a/x and /b/y the script starts in /a, although one item lies elsewhere.
// Per-item runs don't use this folder.
FileURL workingFolder(const ActionRequest& request, const std::vector<Item>& items) {
  if (const auto* background = request.context.asFinderBackground())
    return background->directory.withDirectoryFlag(true);
  return items.front().url.deletingLastPathComponent();
}

// What the started program's environment will be: ours with `variables` set
// over it, as the process runner builds it (it adds to PATH only when the
// caller gives none, and the runner always gives one).
Variables effectiveEnvironment(const Variables& variables) {
  Variables all;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    // An entry without "=", or with an empty name before it, is no name and value pair and is left
    // out of the count.
    if (equals == 0 || equals == std::string_view::npos) continue;
    all.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  // Assignment, not emplace: emplace would keep the inherited value, and the sizes checked would
  // not be those of the start.
  for (const auto& [name, value] : variables) all[name] = value;
  return all;
}

// Makes the error but leaves the throw to the caller. The technical reason goes to the log only;
// the user gets the localised text.
ExecutionError selectionTooLarge(const CustomAction& action, std::string_view why) {
  Log::action().error([&] {
    return "Custom action " + action.id.string() + " could not start: " + std::string(why);
  });
  return ExecutionError::customActionFailed(action.name, L10n::string("customAction.error.selectionTooLarge"));
}

bool isTooLarge(const std::system_error& error) {
  // Comparing with std::errc goes through the portable condition, so an E2BIG in the system
  // category matches as well.
  return error.code() == std::errc::argument_list_too_long;
}

// Why an item cannot be handed to the script, as the user reads it; none
// when it can.
std::optional<std::string> inputProblem(const Item& item) {
  // Asked before a start so that the failure can name the item, instead of surfacing as an
  // exception from the encoding.
  if (!item.input().problem()) return std::nullopt;
  return L10n::format("customAction.error.pathNotUTF8 %@", singleLineDisplayText(item.url.path(), 120));
}

// The same outcome in two forms: the key is for the toast, the text for the notification's body.
struct Delivery {
  std::string key;
  std::string outcomeText;
};

// Hands a successful run's output to where the action wants it.
Delivery deliver(const std::string& standardOutput, const CustomAction& action, const ExecutionContext& context) {
  switch (action.output) {
    case CustomActionOutput::clipboard:
      // Empty output leaves the clipboard as it was, so the user's last copy is not replaced by
      // nothing. A lone line feed counts as output.
      if (standardOutput.empty())
        return {"feedback.customActionNoOutput", L10n::string("feedback.customActionNoOutput")};
      if (context.pasteboard) context.pasteboard->write(standardOutput);
      return {"feedback.customActionCopied", L10n::string("feedback.customActionCopied")};
    case CustomActionOutput::none:
      break;
  }
  return {"feedback.customActionDone", L10n::string("customAction.notification.done")};
}

// The notification layer escapes what it sends, so the body goes as it is.
bool post(const ExecutionContext& context, const std::string& title, const std::string& body) {
  // False both when there is no notification service and when posting fails; the success path then
  // falls back to the toast.
  return context.notifications && context.notifications->post(title, body);
}

// Posts the success notification when the action wants one; true when it
// was posted, so no toast is needed.
bool notifySuccess(const CustomAction& action, const ExecutionContext& context, const std::string& output,
                   const Delivery& delivery) {
  if (!action.notifies) return false;
  // The output is quoted only when the action asks for it and there is some; otherwise the body is
  // the outcome text. Of 1000 characters the first 200 are shown.
  const std::string body = action.notifiesWithOutput && !output.empty()
                               ? prefixGraphemes(output, CustomActionExecutor::notificationBodyLength)
                               : delivery.outcomeText;
  return post(context, action.name, body);
}

void notifyFailure(const CustomAction& action, const ExecutionContext& context, const std::string& detail) {
  if (!action.notifies) return;
  // The result of posting is not needed: the callers throw right after, so the failure is reported
  // in any case. The detail may be 500 characters long and is cut again here.
  post(context, L10n::format("customAction.notification.failed %@", action.name),
       prefixGraphemes(detail, CustomActionExecutor::notificationBodyLength));
}

std::vector<std::string> warningsFor(const std::string& output) {
  // No output gives no warning at all, rather than a blank one.
  if (output.empty()) return {};
  return {output};
}

// Everything one run needs besides the script and interpreter.
struct Run {
  // The references point at locals and parameters of execute, so a Run must not be kept beyond
  // that call.
  const CustomAction& action;
  const ExecutionContext& context;
  const FileURL& interpreter;
  const std::optional<std::string>& interpreterArgument;
  const FileURL& script;
  const Variables& parameters;
  std::stop_token stop;

  // Runs the script on `items` in `folder`. Throws customActionFailed when the
  // start would be too large for the system, std::system_error when the
  // interpreter cannot be started, and what the input's encoding throws.
  ProcessRunner::Output operator()(const std::vector<Item>& items, const FileURL& folder) const {
    std::vector<CustomActionInput::Item> inputItems;
    inputItems.reserve(items.size());
    for (const Item& item : items) inputItems.push_back(item.input());
    // Arguments, JSON and variables all come from this one object, so the script sees the same
    // items in each form.
    const CustomActionInput input(std::move(inputItems));

    ProcessRunner::Options options;
    options.executable = interpreter;
    // The order is fixed: for "#!/bin/sh -e" and the item /a/x the program /bin/sh gets "-e", the
    // script's path, then "/a/x". After the script's path, "-e" would reach the script instead of
    // the shell.
    if (interpreterArgument) options.arguments.push_back(*interpreterArgument);
    options.arguments.push_back(script.path());
    for (const std::string& path : input.arguments()) options.arguments.push_back(path);
    options.workingDirectory = folder;
    options.timeout = action.runTimeout();
    options.outputLimit = CustomActionExecutor::outputLimit;
    // The user's script and what it starts (an application may stay open
    // after the run) keep the temporary folder the user has.
    options.temporaries = ProcessRunner::Options::Temporaries::inherited;
    try {
      options.environment = CustomActionExecutor::environment(input, folder, context.tools);
      // Set last, so a parameter wins over a variable of the same name.
      for (const auto& [name, value] : parameters) options.environment[name] = value;
      // The whole start must fit, inherited variables and parameters included:
      // a start the kernel refuses would otherwise only say "E2BIG".
      std::vector<std::string> argv{interpreter.path()};
      argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
      checkExecLimits(argv, effectiveEnvironment(options.environment));
    } catch (const ScriptInputError& error) {
      // Only the size reason is reworded for the user; the bare throw passes on the other reasons
      // with their type unchanged.
      if (error.reason() == ScriptInputError::Reason::tooLarge) throw selectionTooLarge(action, error.what());
      throw;
    }
    // Taken from the finished variables, so standard input and the variable hold the same text.
    // at() relies on the input's environment having set it.
    options.input = options.environment.at("PALVEX_ITEMS_JSON");
    try {
      return ProcessRunner::run(options, stop);
    } catch (const std::system_error& error) {
      // The kernel has the last word: a start that passed the check above can still be refused,
      // and then ends in the same message.
      if (isTooLarge(error)) throw selectionTooLarge(action, error.what());
      throw;
    }
  }
};

ActionOutcome runOnce(const ActionRequest& request, const Run& run, const std::vector<Item>& items,
                      const FileURL& folder) {
  const CustomAction& action = run.action;
  // One unusable path fails the whole run before a process starts, because the script would
  // otherwise work on part of the selection.
  for (const Item& item : items) {
    if (auto problem = inputProblem(item)) throw ExecutionError::customActionFailed(action.name, *problem);
  }
  const ProcessRunner::Output output = run(items, folder);
  // Must come before the exit is read: a process ended by a stop would otherwise be announced as a
  // failed action.
  checkCancellation(run.stop);

  if (!output.isSuccess()) {
    const std::string detail = CustomActionExecutor::failureDetail(output);
    Log::action().error([&] {
      return "Custom action " + action.id.string() + " failed: exit " + std::to_string(output.exitCode) +
             ", stderr " + std::to_string(output.standardError.size()) + " bytes";
    });
    notifyFailure(action, run.context, detail);
    throw ExecutionError::customActionFailed(action.name, detail);
  }

  Log::action().info([&] {
    return "Custom action " + action.id.string() + " finished (stdout " +
           std::to_string(output.standardOutput.size()) + " bytes)";
  });
  // The clipboard is filled before the notification is posted, so a notice that the output was
  // copied does not come ahead of the copy.
  const Delivery delivery = deliver(output.standardOutput, action, run.context);
  const bool notified = notifySuccess(action, run.context, output.standardOutput, delivery);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  // One exit status speaks for the whole selection, so a success marks each item as succeeded.
  for (const Item& item : items) outcome.result.succeeded.push_back(item.url);
  outcome.result.warnings = warningsFor(output.standardOutput);
  // The count is of runs, not items: five items handled by one process still give 1.
  if (!notified) outcome.feedback = ActionFeedback::success(delivery.key, 1);
  return outcome;
}

// Runs the items one after the other and goes on past a failed exit. What it delivers is gathered
// first and handed over once, after the loop.
ActionOutcome runPerItem(const ActionRequest& request, const Run& run, const std::vector<Item>& items) {
  const CustomAction& action = run.action;
  const auto total = static_cast<std::int64_t>(items.size());
  std::vector<FileURL> succeeded;
  std::vector<ActionFailure> failures;
  std::vector<std::string> outputs;

  for (std::size_t index = 0; index < items.size(); ++index) {
    // Keeps a stop from starting another process, also after an item that was skipped without a
    // run.
    checkCancellation(run.stop);
    const Item& item = items[index];
    // Counts items dealt with, failed ones included: the third of five, index 2, reports 3 of 5.
    const auto reportProgress = [&] { run.context.reportProgress(static_cast<std::int64_t>(index) + 1, total); };

    if (auto problem = inputProblem(item)) {
      failures.push_back({item.url, *problem});
      reportProgress();
      continue;
    }
    ProcessRunner::Output output;
    try {
      // Each item runs in its own parent folder, also when the request came from a folder's
      // background.
      output = run({item}, item.url.deletingLastPathComponent());
    } catch (...) {
      // An exception here, such as an interpreter that cannot start, ends the whole batch; a
      // failed exit does not. Later items are not tried, and the output gathered so far is not
      // delivered.
      reportProgress();
      throw;
    }
    // A stopped run is no failure of its item.
    checkCancellation(run.stop);

    if (output.isSuccess()) {
      succeeded.push_back(item.url);
      // Failed items add nothing to the joined output, and empty outputs are left out so they
      // cause no blank lines.
      if (!output.standardOutput.empty()) outputs.push_back(output.standardOutput);
    } else {
      Log::action().error([&] {
        return "Custom action " + action.id.string() + " failed on one item: exit " +
               std::to_string(output.exitCode) + ", stderr " + std::to_string(output.standardError.size()) +
               " bytes";
      });
      failures.push_back({item.url, CustomActionExecutor::failureDetail(output)});
    }
    reportProgress();
  }

  // With even one success the run counts as partial and does not throw. The check on failures
  // guards front().
  if (succeeded.empty() && !failures.empty()) {
    const std::string& reason = failures.front().reason;
    notifyFailure(action, run.context, reason);
    throw ExecutionError::customActionFailed(action.name, reason);
  }

  std::string joined;
  for (const std::string& text : outputs) {
    // The stored texts are not empty, so an empty joined string means the first one: "a" and "b"
    // become "a", a line feed, "b", with no separator at either end.
    if (!joined.empty()) joined += '\n';
    joined += text;
  }
  // Delivered once for the whole batch; a write per item would leave only the last item's output
  // on the clipboard.
  const Delivery delivery = deliver(joined, action, run.context);
  const bool notified = notifySuccess(action, run.context, joined, delivery);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = succeeded;
  outcome.result.failures = failures;
  outcome.result.warnings = warningsFor(joined);
  if (!notified) {
    const auto done = static_cast<std::int64_t>(succeeded.size());
    // Five items with two failures give a partial toast with 3 and 2. The failures stand in the
    // result whether or not a toast is shown.
    outcome.feedback = failures.empty() ? ActionFeedback::success(delivery.key, done)
                                        : ActionFeedback::partial(delivery.key, done,
                                                                  static_cast<std::int64_t>(failures.size()));
  }
  return outcome;
}

}  // namespace

ActionOutcome CustomActionExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                            std::stop_token stop) const {
  const std::optional<UUID> id = actionUUID(request.actionID);
  if (!id) throw ExecutionError::unsupportedAction(request.actionID);
  // An executor made without a lookup behaves as if no action were stored.
  const std::optional<CustomAction> found = lookup_ ? lookup_(*id) : std::nullopt;
  if (!found) throw ExecutionError::unsupportedAction(request.actionID);
  // Refers into the local optional, which lives until the run ends.
  const CustomAction& action = *found;
  if (!action.isEnabled) throw ExecutionError::customActionDisabled(action.name);

  // Filtered before the prompt, so the user is not asked for parameters when there is nothing to
  // run on.
  const std::vector<Item> items = collectItems(request, action);
  if (items.empty()) throw ExecutionError::customActionNoMatchingItems(action.name);
  const FileURL folder = workingFolder(request, items);
  const Variables parameters = parameterEnvironment(action, context, stop);
  // A stop may arrive while the prompt is being answered; checking here ends the request before
  // the script is written.
  checkCancellation(stop);

  const scripts::ScriptFile script(scriptFileText(action.script));
  // Read from the stored script, not from the file's text. Without a "#!" line both use
  // fallbackShell(), so they agree. The program is started by name, so a bare "#!" line works too,
  // though the file keeps it as it is.
  const Interpreter program = interpreter(action.script);
  const std::optional<FileURL> programURL = FileURL::fromPath(program.program);
  if (!programURL) {
    // A program that makes no usable file URL is reported like a missing one, as the error a
    // failed start would give.
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "cannot start " + program.program);
  }

  const Run run{action, context, *programURL, program.argument, script.url(), parameters, stop};
  // With a single item the per-item setting makes no difference: runOnce takes it, with the folder
  // chosen above.
  if (action.runsPerItem && items.size() >= 2) return runPerItem(request, run, items);
  return runOnce(request, run, items, folder);
}

FileURL CustomActionExecutor::fallbackShell() {
  const char* shell = std::getenv("SHELL");
  // A relative $SHELL is passed over, because what it names would depend on the current folder.
  if (shell && shell[0] == '/') {
    struct stat info;
    // The regular-file test is needed because access with X_OK also succeeds for a folder that may
    // be entered.
    if (::stat(shell, &info) == 0 && S_ISREG(info.st_mode) && ::access(shell, X_OK) == 0) {
      if (auto url = FileURL::fromPath(shell)) return *url;
    }
  }
  return FileURL::path(defaultShell);
}

CustomActionExecutor::Interpreter CustomActionExecutor::interpreter(std::string_view script) {
  if (!script.starts_with("#!")) return {fallbackShell().path(), std::nullopt};
  // The count is less by 2 for the "#!" already skipped: in "#!/bin/sh" plus a line feed the feed
  // is at 9, so 7 characters remain, "/bin/sh". Without a line feed the whole rest is taken.
  std::string_view line = script.substr(2, script.find('\n') == std::string_view::npos ? std::string_view::npos
                                                                                        : script.find('\n') - 2);
  // As the kernel reads the line: the program ends at the first space or tab;
  // everything after it, less the spaces and tabs around it, is one argument.
  constexpr std::string_view blanks = " \t";
  const auto start = line.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {fallbackShell().path(), std::nullopt};
  line.remove_prefix(start);
  const auto end = line.find_first_of(blanks);
  Interpreter result{std::string(line.substr(0, end)), std::nullopt};
  if (end == std::string_view::npos) return result;
  std::string_view rest = line.substr(end);
  // When only blanks follow, the search gives npos and min turns it into the full length, leaving
  // nothing; remove_prefix must not go past the end.
  rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(blanks)));
  // For "-e " the last non-blank is at 1, so 2 characters are kept. On an empty rest npos + 1
  // wraps to 0, which keeps it empty.
  rest = rest.substr(0, rest.find_last_not_of(blanks) + 1);
  if (!rest.empty()) result.argument = std::string(rest);
  return result;
}

std::string CustomActionExecutor::scriptFileText(std::string_view script) {
  if (script.starts_with("#!")) return std::string(script);
  return "#!" + fallbackShell().path() + "\n" + std::string(script);
}

// Built from the identifier and not the name, so two actions with the same name keep separate
// values.
std::string CustomActionExecutor::memoryScope(const UUID& actionID) { return "customAction." + actionID.string(); }

std::map<std::string, std::string> CustomActionExecutor::parameterEnvironment(const CustomAction& action,
                                                                              const ExecutionContext& context,
                                                                              std::stop_token stop) {
  const std::vector<CustomActionParameter> parameters = action.parameters();
  if (parameters.empty()) return {};

  const std::string scope = memoryScope(action.id);
  const ParameterValues remembered = context.memory ? context.memory->values(scope) : ParameterValues{};
  // Tells a missing key from an empty value, so normalized can treat the two differently.
  const auto valueIn = [](const ParameterValues& values, const std::string& key) -> std::optional<std::string> {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };

  ParameterValues values;
  for (const auto& parameter : parameters) {
    // Runs for a missing value too, so each declared key gets an entry and at() below finds it.
    // Remembered keys that are no longer declared are left behind.
    values[parameter.key] = parameter.normalized(valueIn(remembered, parameter.key));
  }

  if (action.asksParameters) {
    std::optional<std::map<std::string, std::string>> answer;
    // The values normalised so far go in as what the prompt starts from.
    if (context.panels) answer = context.panels->promptCustomActionParameters(action.name, parameters, values, stop);
    if (!answer) {
      checkCancellation(stop);
      throw ExecutionError::cancelled();
    }
    for (const auto& parameter : parameters) {
      // A key missing from the answer is normalised as having no value; it does not fall back to
      // the remembered one.
      values[parameter.key] = parameter.normalized(valueIn(*answer, parameter.key));
    }
  }
  // Placed after the prompt so that a dismissed one, which has thrown by now, leaves the memory
  // unchanged.
  if (context.memory) context.memory->remember(values, scope);

  Variables variables;
  for (const auto& parameter : parameters) variables[parameter.environmentName()] = values.at(parameter.key);
  return variables;
}

std::map<std::string, std::string> CustomActionExecutor::environment(const CustomActionInput& input,
                                                                     const FileURL& directory,
                                                                     const InstalledTools& tools) {
  Variables variables = input.environment(directory);
  // The set drops repeats and sorts: tools in /opt/b, /opt/a and /opt/a again give
  // "/opt/a:/opt/b:" at the front of PATH, the same text whatever order they were recorded in.
  std::set<std::string> toolFolders;
  for (const auto& [name, path] : tools.environment()) {
    variables[name] = path;
    if (const auto url = FileURL::fromPath(path)) toolFolders.insert(url->deletingLastPathComponent().path());
  }

  std::string path;
  for (const std::string& folder : toolFolders) path += folder + ":";
  path += ProcessRunner::searchPathPrefix;
  const char* inherited = std::getenv("PATH");
  path += ":";
  // An empty PATH is treated as unset: the colon before it would otherwise end the list, and an
  // empty last entry means the current folder.
  path += inherited && inherited[0] != '\0' ? std::string_view(inherited) : kStandardSearchPath;
  variables["PATH"] = path;
  return variables;
}

std::string CustomActionExecutor::failureDetail(const ProcessRunner::Output& output) {
  // Checked first, because a process ended for taking too long may have written errors of its own,
  // which would hide the real reason.
  if (output.timedOut) return L10n::string("customAction.error.timeout");
  if (!output.standardError.empty()) return prefixGraphemes(output.standardError, failureDetailLength);
  return L10n::format("customAction.error.exitCode %d", output.exitCode);
}

}  // namespace palvex
