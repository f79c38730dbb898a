/*
 * Runs an external tool so that its output reaches the destination only after the run has
 * succeeded. The tool writes to a temporary sibling, which is placed at the destination once the
 * exit status and the file's presence have been checked. On failure, detail picks the message and
 * namingOutput swaps the temporary's name in it for the name the user knows.
 */
#include "palvex/pipeline/ToolRunner.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::ToolRunner {

namespace fs = std::filesystem;

// Returns true once the output is placed and false when the tool exits with a code in declined,
// which leaves the destination untouched. Other failures and cancellation throw.
bool produce(const InstalledTool& tool, const std::string& name, const FileURL& destination, double timeout,
             const std::set<int>& declined, const ProcessRunner::LineCallback& onLine, const ArgumentBuilder& arguments,
             std::stop_token stop) {
  const std::optional<FileURL> executable = tool.executable();
  if (!executable) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "The tool's path is not absolute: " + tool.path);
  }
  const FileURL temporary = OutputPlacement::temporarySibling(destination, destination.pathExtension());
  // The temporary goes, whatever it became, when the run is over.
  const RemovedOnExit guard(temporary.path());

  ProcessRunner::Options options;
  options.executable = *executable;
  // The builder is given the temporary, not the destination, so the arguments must name that path
  // as the output.
  options.arguments = arguments(temporary);
  options.workingDirectory = executable->deletingLastPathComponent();
  options.timeout = timeout;
  options.outputLimit = ProcessRunner::defaultOutputLimit;
  options.onLine = onLine;
  const ProcessRunner::Output output = ProcessRunner::run(options, stop);
  // Cancellation is checked before the exit status, so that a run stopped on request isn't
  // reported as a tool failure.
  checkCancellation(stop);

  // A timed-out run never counts as declined, whatever its exit code.
  if (!output.timedOut && declined.contains(output.exitCode)) return false;
  // A successful exit without an output file is a failure too.
  if (!output.isSuccess() || !pathExists(temporary.path())) {
    // A tool that could not write its output says so in its own words; a
    // folder that takes no file is told as such (asked while a half-written
    // output still holds its space).
    throwIfFolderRefusesWrites(fs::path(temporary.path()).parent_path());
    throw ExecutionError::toolFailed(name, namingOutput(detail(output), temporary, destination.lastPathComponent()));
  }
  OutputPlacement::placeOutput(temporary, destination);
  return true;
}

std::string detail(const ProcessRunner::Output& output) {
  if (output.timedOut) return L10n::string("customAction.error.timeout");
  // The tool's own last words are preferred; the bare exit code is used only when standard error
  // holds no meaningful line.
  const std::string_view last = lastMeaningfulLine(output.standardError);
  if (!last.empty()) return std::string(last);
  return L10n::format("customAction.error.exitCode %d", output.exitCode);
}

std::string namingOutput(std::string text, const FileURL& scratch, const std::string& shown) {
  // The whole path first, then the name alone (a tool may print either).
  for (const std::string& hidden : {scratch.path(), scratch.lastPathComponent()}) {
    // An empty search text matches at every position, so the loop below would never end.
    if (hidden.empty()) continue;
    // The search resumes after the inserted text, so a shown name that itself contains the hidden
    // one isn't replaced again.
    for (std::size_t at = text.find(hidden); at != std::string::npos; at = text.find(hidden, at + shown.size())) {
      text.replace(at, hidden.size(), shown);
    }
  }
  return text;
}

ExecutionError namingOutput(const ExecutionError& error, const FileURL& scratch, const std::string& shown) {
  const auto* failed = std::get_if<std::pair<std::string, std::string>>(&error.payload());
  // Other errors carry no tool message to reword and are returned as they are.
  if (error.errorCase() != ExecutionError::Case::toolFailed || failed == nullptr) return error;
  return ExecutionError::toolFailed(failed->first, namingOutput(failed->second, scratch, shown));
}

}  // namespace palvex::ToolRunner
