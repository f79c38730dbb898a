/*
 * Converts each selected document with two pandoc runs. The first reads the source into a JSON
 * tree in a scratch folder, the tree is confined and written back over itself, and the second run
 * writes the target format from it. Inputs are handled one at a time; a failed one is recorded
 * through DocumentFailure, and the counts of both kinds choose the notice at the end. The option
 * word and the pandoc record are checked before the first input is touched.
 */
#include "palvex/executors/documents/DocumentConvertExecutor.hpp"

#include <exception>

#include "DocumentFailure.hpp"
#include "palvex/pipeline/RequestInputs.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/PandocConfinement.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ProgressOnExit.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ScratchFolder.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

std::optional<DocumentConvertExecutor::Target> DocumentConvertExecutor::target(std::string_view word) {
  if (word == "docx") return Target::docx;
  if (word == "markdown") return Target::markdown;
  if (word == "html") return Target::html;
  if (word == "epub") return Target::epub;
  if (word == "plain") return Target::plain;
  return std::nullopt;
}

std::string_view DocumentConvertExecutor::writer(Target target) {
  switch (target) {
    case Target::docx:
      return "docx";
    case Target::markdown:
      return "gfm";
    case Target::html:
      return "html";
    case Target::epub:
      return "epub3";
    case Target::plain:
      return "plain";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new target is not handled.
  return "plain";
}

std::string_view DocumentConvertExecutor::fileExtension(Target target) {
  switch (target) {
    case Target::docx:
      return "docx";
    case Target::markdown:
      return "md";
    case Target::html:
      return "html";
    case Target::epub:
      return "epub";
    case Target::plain:
      return "txt";
  }
  return "txt";
}

// The output is the JSON tree and not the target format, so these arguments are the same for every
// target.
std::vector<std::string> DocumentConvertExecutor::readingArguments(const FileURL& source, const FileURL& output,
                                                                   const FileURL& media) {
  return {source.path(), "--to", "json", "--output", output.path(), "--sandbox", "--extract-media", media.path()};
}

// Three paths play different parts: document is the confined tree to read, source only supplies
// the folder for relative references, and output is where pandoc writes. Names that last come from
// destination, because output is whatever path the tool runner hands in.
std::vector<std::string> DocumentConvertExecutor::arguments(const FileURL& document, const FileURL& source,
                                                            const FileURL& output, const FileURL& destination,
                                                            Target target) {
  // The tree lies in the scratch folder, so without the resource path relative pictures would not
  // be looked for beside the source.
  std::vector<std::string> list = {document.path(),
                                   "--to",
                                   std::string(writer(target)),
                                   "--output",
                                   output.path(),
                                   "--resource-path",
                                   source.deletingLastPathComponent().path()};
  if (target == Target::docx || target == Target::html || target == Target::epub) {
    // The title is the destination's name without its extension: "Report 2.docx" gives
    // "title=Report 2".
    list.insert(list.end(), {"--standalone", "--metadata", "title=" + destination.deletingPathExtensionName()});
  }
  if (target == Target::markdown || target == Target::plain) list.insert(list.end(), {"--wrap", "none"});
  // These two formats refer to pictures as separate files, so the media go beside the result:
  // "/d/Report.html" gets "/d/Report_media".
  if (target == Target::markdown || target == Target::html) {
    const FileURL folder = destination.deletingLastPathComponent();
    list.insert(list.end(),
                {"--extract-media", folder.appending(destination.deletingPathExtensionName() + "_media").path()});
  }
  list.insert(list.end(), {"--from", "json"});
  return list;
}

namespace {

// pandoc's document trees of real documents stay far below this.
constexpr std::size_t kMaxTreeBytes = std::size_t{512} << 20;

// Reads the source into a confined document tree in `scratch` (see
// PandocConfinement) and returns the tree's file.
FileURL confinedTree(const InstalledTool& pandoc, const FileURL& source, const FileURL& scratch, double timeout,
                     DocumentConvertExecutor::Target target, std::stop_token stop) {
  // The tree and the media folder both lie in the scratch folder, so this step puts nothing beside
  // the source.
  const FileURL tree = scratch.appending(source.deletingPathExtensionName() + ".json");
  const FileURL media = scratch.appending("media", true);
  ToolRunner::produce(
      pandoc, "pandoc", tree, timeout, {}, {},
      [&](const FileURL& output) { return DocumentConvertExecutor::readingArguments(source, output, media); }, stop);
  // The limit is 512 << 20, or 536,870,912 bytes. A tree that cannot be read or parsed throws,
  // which makes it a failure of this input in execute.
  Json document = parseJson(readWholeFile(tree.path(), kMaxTreeBytes));
  const std::string folder = source.deletingLastPathComponent().path();
  // The media folder must be allowed besides the source's own, or pictures just extracted from a
  // DOCX or EPUB source would be taken out again. Relative references are resolved against the
  // source's folder, not the tree's.
  const auto removed = PandocConfinement::confine(document, folder, {folder, media.path()},
                                                  target == DocumentConvertExecutor::Target::epub);
  if (removed != PandocConfinement::Removed{}) {
    Log::action().info("Document conversion left out references outside the document's folder: " +
                       std::to_string(removed.images) + " images, " + std::to_string(removed.metadata) +
                       " metadata entries, " + std::to_string(removed.rawHTML) + " raw HTML parts");
  }
  // Overwrites the unconfined tree under the same path, so the second run can only read the
  // confined one. Invalid UTF-8 is replaced instead of making the dump throw. The file is needed
  // only until that run ends, so it is not synced.
  writeFileAtomically(tree.path(), document.dump(-1, ' ', false, Json::error_handler_t::replace),
                      WriteDurability::unsynced);
  return tree;
}

}  // namespace

ActionOutcome DocumentConvertExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                               std::stop_token stop) const {
  const std::vector<FileURL> inputs = OutputPlacement::sorted(request.inputURLs());
  if (inputs.empty()) throw ExecutionError::noInput();
  const std::string* word = request.parameter ? request.parameter->asOption() : nullptr;
  const std::optional<Target> chosen = word ? target(*word) : std::nullopt;
  // A missing parameter, one that is no option and an unknown word all end here.
  if (!chosen) throw ExecutionError::unsupportedAction(actionID());
  const std::optional<InstalledTool> pandoc = context.tools[ExternalToolID::pandoc];
  if (!pandoc) throw ExecutionError::toolFailed("pandoc", L10n::string("tools.error.missing"));

  // Built from the whole selection, because one input's result can carry another's name:
  // converting a.md to HTML beside a selected a.html proposes that very file.
  const RequestInputs protectedInputs(inputs);
  ConflictResolver resolver(context);
  ActionResult result;
  result.requestID = request.id;
  const auto total = static_cast<std::int64_t>(inputs.size());
  for (std::int64_t index = 0; index < total; ++index) {
    checkCancellation(stop);
    const FileURL& source = inputs[static_cast<std::size_t>(index)];
    // Stands outside the try block and lives to the end of the iteration, so skipped and failed
    // inputs advance the progress too. The second of four inputs counts as 2 of 4.
    const ProgressOnExit progress{context, index + 1, total};
    try {
      const FileURL proposed = RequestInputs::convertedBeside(source, fileExtension(*chosen));
      // The number passed is how many inputs are still to come: at index 1 of 5 it is 3. An empty
      // answer skips this input, which then counts neither as succeeded nor as failed.
      const std::optional<FileURL> destination = protectedInputs.resolve(proposed, total - index - 1, resolver, stop);
      if (!destination) continue;
      // pandoc reads nothing but the document, its own folder and its own
      // data: the source is read in a sandbox, its references confined, and
      // the result written from that.
      const ScratchFolder scratch("pandoc");
      // The tree belongs to the scratch folder above, which therefore has to outlive the second
      // run.
      const FileURL tree = confinedTree(*pandoc, source, scratch.url(), timeout_, *chosen, stop);
      ToolRunner::produce(
          *pandoc, "pandoc", *destination, timeout_, {}, {},
          [&](const FileURL& output) { return arguments(tree, source, output, *destination, *chosen); }, stop);
      // Both lists grow only after the second run has returned, so they stay the same length and
      // in the same order.
      result.succeeded.push_back(source);
      result.outputURLs.push_back(*destination);
    } catch (...) {
      DocumentFailure::record(source, result.failures);
    }
  }

  if (!result.outputURLs.empty() && context.workspace) context.workspace->revealInFinder(result.outputURLs);

  const std::string tool = ToolNote::name(ExternalToolID::pandoc);
  const auto succeeded = static_cast<std::int64_t>(result.succeeded.size());
  const auto failed = static_cast<std::int64_t>(result.failures.size());
  ActionOutcome outcome;
  if (failed == 0) {
    outcome.feedback = ActionFeedback::success("feedback.documentConverted", succeeded, tool);
  } else if (succeeded > 0) {
    outcome.feedback = ActionFeedback::partial("feedback.documentConverted", succeeded, failed, tool);
  } else {
    // Here failed is above 0, so the list has a first entry to take the reason from.
    outcome.feedback = ActionFeedback::error(result.failures.front().reason);
  }
  // The move comes last because the counts and the first failure's reason are read from result
  // before it.
  outcome.result = std::move(result);
  return outcome;
}

}  // namespace palvex
