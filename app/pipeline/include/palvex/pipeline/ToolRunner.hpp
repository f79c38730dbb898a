#pragma once

// Runs an external command-line tool so that it writes into a hidden
// temporary beside the final output, and puts the result in place only when
// the tool succeeded, with one rename over the destination: a reader of the
// destination sees the old item or the complete new output, never a gap or a
// half-written file. The temporary is gone afterwards, whatever happened; if
// the program is killed meanwhile, the scratch ledger lets the next start
// sweep it.

#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/ProcessRunner.hpp"

namespace palvex::ToolRunner {

// Builds the tool's arguments for the temporary output it must write.
using ArgumentBuilder = std::function<std::vector<std::string>(const FileURL& temporaryOutput)>;

// Runs `tool` (its path, in its own folder as working folder, with the
// runner's standard environment, no input and the default output limit)
// with the arguments built for the temporary output ".palvex-tmp-<UUID>"
// (plus the destination's extension) in the destination's folder.
// - true: the tool exited 0 within the time-out and wrote the temporary,
//   which now lies at `destination` (replacing a file that was there);
// - false: the tool ended, not timed out, with an exit code in `declined`
//   (it chose to write nothing); the destination is untouched;
// - throws ExecutionError::toolFailed(name, detail(output)) when the tool
//   failed, timed out or wrote nothing (the temporary named in the detail as
//   `destination`'s own name, see namingOutput); std::system_error when it cannot be
//   started (or the tool's path is not absolute); std::filesystem_error when
//   the output cannot be put in place; CancellationError when `stop` was
//   requested (the tool is stopped through the runner).
// `onLine` is passed to the runner unchanged and called on this thread.
// Blocks the calling request thread while the tool runs; calls may run side
// by side, each with its own temporary.
bool produce(const InstalledTool& tool, const std::string& name, const FileURL& destination, double timeout,
             const std::set<int>& declined, const ProcessRunner::LineCallback& onLine, const ArgumentBuilder& arguments,
             std::stop_token stop = {});

// One line that says why a run failed: the text of
// "customAction.error.timeout" for a run that timed out; otherwise the last
// non-blank line of standard error as the tool wrote it (trimmed of spaces
// and tabs); otherwise the text of "customAction.error.exitCode %d" with the
// exit code. Standard output is never used.
std::string detail(const ProcessRunner::Output& output);

// `text`, a tool's words about the hidden temporary `scratch` it was told to
// write, with that temporary's path and name replaced by `shown`, the name of
// the user's output: the hidden name means nothing to the user.
std::string namingOutput(std::string text, const FileURL& scratch, const std::string& shown);
// `error` with its detail so renamed when it is a toolFailed error (a tool
// that wrote into a temporary of a temporary is renamed step by step); any
// other error as it is.
ExecutionError namingOutput(const ExecutionError& error, const FileURL& scratch, const std::string& shown);

}  // namespace palvex::ToolRunner
