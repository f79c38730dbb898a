/*
 * Converts each input document to a PDF beside it by running a headless soffice once per input.
 * The destination is settled first, the program then writes into a scratch folder, and only a
 * regular file found there is copied on through AtomicOutput. The scratch folder and the profile
 * inside it serve every run of one request, so the runs go one after another. A failed input is
 * recorded and the loop goes on, while a stop or a cancelled conflict ends the request.
 */
#include "palvex/executors/documents/DocumentToPDFExecutor.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "DocumentFailure.hpp"
#include "palvex/pipeline/RequestInputs.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ProgressOnExit.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/platform/DesktopProgram.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileCopy.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/ScratchFolder.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

constexpr const char* kToolName = "LibreOffice";

// stat follows links, so a link to a program counts; the regular-file test rules out folders,
// which also carry the execute bit.
bool isExecutableFile(const FileURL& url) {
  struct stat info;
  return ::stat(url.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(url.path().c_str(), X_OK) == 0;
}

// soffice names its PDF after the source without the last extension.
FileURL expectedOutput(const FileURL& source, const FileURL& scratch) {
  // "plan.v2.docx" gives "plan.v2.pdf". Inputs such as "a.doc" and "a.odt" share one scratch name,
  // which is why execute clears that name around each run.
  return scratch.appending(source.deletingPathExtensionName() + ".pdf");
}

}  // namespace

std::vector<std::string> DocumentToPDFExecutor::arguments(const FileURL& source, const FileURL& scratch,
                                                          const FileURL& profile) {
  // A profile of its own keeps the run apart from an office window the user has open: with a
  // shared profile soffice would hand the work to that running instance.
  return {"-env:UserInstallation=" + DesktopProgram::fileURI(profile.path()) + "/",
          "--headless",
          "--norestore",
          "--nologo",
          "--convert-to",
          "pdf",
          "--outdir",
          scratch.path(),
          source.path()};
}

ActionOutcome DocumentToPDFExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                             std::stop_token stop) const {
  const std::vector<FileURL> inputs = OutputPlacement::sorted(request.inputURLs());
  if (inputs.empty()) throw ExecutionError::noInput();
  const std::optional<FileURL> office = locate_ ? locate_() : std::nullopt;
  // Checked before any scratch folder is made; an unset locator counts as no office found.
  if (!office || !isExecutableFile(*office)) throw ExecutionError::applicationNotFound(kToolName);

  const ScratchFolder scratch("office");
  const FileURL profile = scratch.url().appending("profile", true);
  const RequestInputs protectedInputs(inputs);
  ConflictResolver resolver(context);
  ActionResult result;
  result.requestID = request.id;
  const auto total = static_cast<std::int64_t>(inputs.size());
  for (std::int64_t index = 0; index < total; ++index) {
    checkCancellation(stop);
    const FileURL& source = inputs[static_cast<std::size_t>(index)];
    const ProgressOnExit progress{context, index + 1, total};
    // Both are declared outside the try because the handler passes them on: they stay empty until
    // the destination is settled and the PDF's size is known.
    std::optional<FileURL> destination;
    std::optional<std::int64_t> produced;
    try {
      const FileURL proposed = RequestInputs::convertedBeside(source, "pdf");
      destination = protectedInputs.resolve(proposed, total - index - 1, resolver, stop);
      // A skipped input is neither a success nor a failure.
      if (!destination) continue;

      const FileURL expected = expectedOutput(source, scratch.url());
      // A PDF left by an earlier input of the same name would pass the check below and be copied
      // as this one's.
      removeQuietly(expected.path());

      ProcessRunner::Options options;
      options.executable = *office;
      options.arguments = arguments(source, scratch.url(), profile);
      options.workingDirectory = scratch.url();
      options.timeout = timeout_;
      options.outputLimit = ProcessRunner::defaultOutputLimit;
      const ProcessRunner::Output output = ProcessRunner::run(options, stop);
      // Asked before the output is judged, so that a stopped run is not recorded as a failed
      // conversion.
      checkCancellation(stop);
      struct stat info;
      // The exit status alone does not prove a PDF was written, so the file itself is looked for.
      // lstat does not follow links, so a link in its place is refused.
      if (!output.isSuccess() || ::lstat(expected.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw ExecutionError::toolFailed(kToolName, ToolRunner::detail(output));
      }
      // Read before the copy: if the destination's drive is full, the failure can then say how
      // many bytes were needed.
      produced = fileSize(expected.path());
      AtomicOutput::write(*destination, [&](const fs::path& temporary) { copyFile(expected.path(), temporary); });
      removeQuietly(expected.path());
      result.succeeded.push_back(source);
      result.outputURLs.push_back(*destination);
    } catch (...) {
      DocumentFailure::record(source, result.failures, destination, produced);
    }
  }

  if (!result.outputURLs.empty() && context.workspace) context.workspace->revealInFinder(result.outputURLs);

  const auto succeeded = static_cast<std::int64_t>(result.succeeded.size());
  const auto failed = static_cast<std::int64_t>(result.failures.size());
  ActionOutcome outcome;
  if (failed == 0) {
    outcome.feedback = ActionFeedback::success("feedback.pdfCreated", succeeded, std::string(kToolName));
  } else if (succeeded > 0) {
    outcome.feedback = ActionFeedback::partial("feedback.pdfCreated", succeeded, failed, std::string(kToolName));
  } else {
    // No success and at least one failure lead here, so front() has an element.
    outcome.feedback = ActionFeedback::error(result.failures.front().reason);
  }
  // Moved only after the feedback is built, since that reads the counts and the first failure's
  // reason.
  outcome.result = std::move(result);
  return outcome;
}

}  // namespace palvex
