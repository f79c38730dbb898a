/*
 * Packs the whole selection into one archive beside it. The request's option word is first turned
 * into a plan (format and options, an optional 7-Zip path, a feedback key), by a window for two of
 * the words. The destination is then named and its conflicts resolved, and only after that is the
 * archive created from the plan. Since there is one output, a dismissed window or an unresolved
 * conflict cancels the entire request.
 */
#include "palvex/executors/documents/CompressExecutor.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "palvex/support/Error.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex {

namespace {

// Everything the option word decides, gathered so that execute runs the same steps for each
// format.
struct ArchivePlan {
  ArchiveCreationOptions options;
  std::optional<FileURL> sevenZip;
  std::string feedbackKey;
};

// Needs no window and names no 7-Zip program, so these formats do not depend on the tool lookup.
ArchivePlan fixedPlan(ArchiveFormat format) {
  return {ArchiveCreationOptions::make(format, 5), std::nullopt, "feedback.compressed"};
}

// The window's answer for the two option words that need one; a dismissed
// window cancels the request.
ArchivePlan chosenPlan(ArchiveOptionsMode mode, const ExecutionContext& context, std::stop_token stop) {
  std::optional<FileURL> installed;
  if (const auto tool = context.tools[ExternalToolID::sevenZip]) installed = tool->executable();
  std::optional<ArchiveOptionsChoice> choice;
  // Without panels the choice stays empty, which counts as a dismissed window: these two modes
  // never run on default options.
  if (context.panels) choice = context.panels->promptArchiveOptions(mode, installed, stop);
  if (!choice) throw ExecutionError::cancelled();
  return {choice->options, choice->sevenZip,
          mode == ArchiveOptionsMode::encrypted ? "feedback.compressedEncrypted" : "feedback.compressedVolumes"};
}

// A request without an option word and one with an unknown word both give a plain zip, so neither
// is an error here.
ArchivePlan planFor(const ActionRequest& request, const ExecutionContext& context, std::stop_token stop) {
  const std::string* word = request.parameter ? request.parameter->asOption() : nullptr;
  if (word == nullptr) return fixedPlan(ArchiveFormat::zip);
  if (*word == "encrypted") return chosenPlan(ArchiveOptionsMode::encrypted, context, stop);
  if (*word == "volumes") return chosenPlan(ArchiveOptionsMode::volumes, context, stop);
  if (*word == "targz") return fixedPlan(ArchiveFormat::tarGz);
  if (*word == "tarzst") return fixedPlan(ArchiveFormat::tarZst);
  return fixedPlan(ArchiveFormat::zip);
}

}  // namespace

ActionOutcome CompressExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                        std::stop_token stop) const {
  const std::vector<FileURL> inputs = OutputPlacement::sorted(request.inputURLs());
  if (inputs.empty()) throw ExecutionError::noInput();

  // The first input's folder receives the archive, so every other input has to share it. This is
  // checked before the plan is made, so a mixed selection fails before any window opens.
  const FileURL folder = inputs.front().deletingLastPathComponent();
  for (const FileURL& input : inputs) {
    if (input.deletingLastPathComponent().path() != folder.path()) throw ExecutionError::mixedLocations();
  }

  const ArchivePlan plan = planFor(request, context, stop);
  checkCancellation(stop);

  // A single input keeps its own extension inside the archive's name: "notes.txt" with the
  // extension "zip" becomes "notes.txt.zip". Several inputs share the localized default name.
  const std::string name = inputs.size() == 1 ? inputs.front().lastPathComponent() : L10n::string("archive.defaultName");
  const FileURL proposed = folder.appending(name + "." + std::string(fileExtension(plan.options.format)));

  ConflictResolver resolver(context);
  // The 0 says that no further items follow this one, as the request makes a single archive.
  const std::optional<FileURL> destination = OutputPlacement::resolve(proposed, 0, resolver, stop);
  if (!destination) throw ExecutionError::cancelled();

  CreatedArchive created;
  try {
    created = ArchiveService::createArchive(plan.options, inputs, *destination, plan.sevenZip, archiveTimeout, stop);
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    // A drive that refused the archive is told by its name and the archive's.
    std::optional<std::string> full =
        driveProblemText(error, destination->deletingLastPathComponent().path(), destination->lastPathComponent());
    throw ExecutionError::archiveFailed(destination->lastPathComponent(), full ? *full : reasonOf(error));
  }

  if (context.workspace) context.workspace->revealInFinder(created.parts);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = inputs;
  // The created parts are reported, not the resolved destination, because one request can give
  // several files.
  outcome.result.outputURLs = created.parts;
  outcome.result.warnings = created.warnings;
  const auto count = static_cast<std::int64_t>(inputs.size());
  // Items left out make the notice a partial one, which says how many, as
  // for members an extraction leaves out.
  outcome.feedback = created.leftOut > 0 ? ActionFeedback::partial(plan.feedbackKey, count, 0, created.summary())
                                         : ActionFeedback::success(plan.feedbackKey, count);
  return outcome;
}

}  // namespace palvex
