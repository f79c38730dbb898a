/*
 * Runs the PDF actions, choosing by kind between compressing each input, merging all of them and
 * turning images into a PDF. Compressing works input by input and collects successes, failures and
 * files that would not shrink. Merging and image conversion write one output for the whole
 * request: they settle the destination first, let PDFService write it, and report through a shared
 * helper. There a failure ends the request with an ExecutionError, after a merge has also been
 * tried with qpdf where that is present.
 */
#include "palvex/executors/documents/PDFExecutor.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "palvex/media/PDFServiceError.hpp"
#include "palvex/pipeline/RequestInputs.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ProgressOnExit.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

// One output for the whole request, beside the first input; the conflict is
// asked once, and a skip cancels the request.
FileURL singleDestination(const FileURL& proposed, const std::vector<FileURL>& inputs, const ExecutionContext& context,
                          std::stop_token stop) {
  ConflictResolver resolver(context);
  // The 0 says that no further outputs follow this one.
  const std::optional<FileURL> destination = RequestInputs(inputs).resolve(proposed, 0, resolver, stop);
  if (!destination) throw ExecutionError::cancelled();
  return *destination;
}

// The file a merge failed on: the input the error names, else the output.
FileURL failedFile(const std::exception& error, const std::vector<FileURL>& inputs, const FileURL& destination) {
  if (const auto* pdf = dynamic_cast<const PDFServiceError*>(&error)) {
    // The error may name a file that is not an input, so it is believed only if it is found in the
    // list.
    if (std::find(inputs.begin(), inputs.end(), pdf->file()) != inputs.end()) return pdf->file();
  }
  return destination;
}

// Called once the output has been written. All inputs count as succeeded, so merging 3 files
// reports 3 although there is one output.
ActionOutcome singleOutcome(const ActionRequest& request, const std::vector<FileURL>& inputs,
                            const FileURL& destination, const ExecutionContext& context, std::string key) {
  if (context.workspace) context.workspace->revealInFinder({destination});
  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = inputs;
  outcome.result.outputURLs = {destination};
  outcome.feedback = ActionFeedback::success(std::move(key), static_cast<std::int64_t>(inputs.size()));
  return outcome;
}

}  // namespace

ActionOutcome PDFExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                   std::stop_token stop) const {
  const std::vector<FileURL> inputs = OutputPlacement::sorted(request.inputURLs());
  if (inputs.empty()) throw ExecutionError::noInput();
  switch (kind_) {
    case Kind::batchCompress:
      return compress(inputs, request, context, stop);
    case Kind::merge:
      return merge(inputs, request, context, stop);
    case Kind::imagesToPDF:
      return imagesToPDF(inputs, request, context, stop);
  }
  // Reached only if the kind holds a value outside the cases above.
  throw ExecutionError::unsupportedAction(actionID_);
}

// Each input ends as a success, as a warning when its copy is no smaller, or as a failure; one
// skipped at the conflict question leaves no trace. The warnings hold nothing but these names,
// which is why their number can serve as a count below.
ActionOutcome PDFExecutor::compress(const std::vector<FileURL>& inputs, const ActionRequest& request,
                                    const ExecutionContext& context, std::stop_token stop) const {
  const RequestInputs protectedInputs(inputs);
  ConflictResolver resolver(context);
  ToolNote::Tally tally;
  ActionResult result;
  result.requestID = request.id;
  // The word is localized. If it reads "compressed", "report.pdf" leads to "report
  // (compressed).pdf".
  const std::string suffix = " (" + L10n::string("pdf.suffix.compressed") + ").pdf";
  const auto total = static_cast<std::int64_t>(inputs.size());
  for (std::int64_t index = 0; index < total; ++index) {
    checkCancellation(stop);
    const FileURL& source = inputs[static_cast<std::size_t>(index)];
    const ProgressOnExit progress{context, index + 1, total};
    // Built outside the try because the handler names this path when the drive refused the copy.
    const FileURL proposed = source.deletingLastPathComponent().appending(OutputPlacement::baseName(source) + suffix);
    try {
      const std::optional<FileURL> destination = protectedInputs.resolve(proposed, total - index - 1, resolver, stop);
      if (!destination) continue;
      // An unreadable size becomes 0, which switches off the comparison below, and the copy is
      // then kept whatever its size.
      const std::int64_t before = fileSize(source.path()).value_or(0);
      // The copy is judged in a hidden sibling; only a kept copy is renamed
      // onto the destination.
      const FileURL sibling = OutputPlacement::temporarySibling(*destination, "pdf");
      // Covers the ways out before the rename: a copy that did not shrink, an error or a stop.
      const RemovedOnExit guard(sibling.path());
      const PDFCompressor::Result compressed = compressor_.compress(source, sibling, context.tools, stop);
      // An equal size is not a gain either: from 100 bytes, a copy of 100 is dropped and one of 99
      // is kept.
      if (before > 0 && compressed.size >= before) {
        result.warnings.push_back(lossyUTF8(source.lastPathComponent()));
        continue;
      }
      // Until this point an existing file at the destination has not been touched.
      OutputPlacement::placeOutput(sibling, *destination);
      // The tool is empty when the built-in writer made the copy, and names Ghostscript otherwise.
      tally.add(compressed.tool, before, compressed.size);
      result.succeeded.push_back(source);
      result.outputURLs.push_back(*destination);
    } catch (const ExecutionError&) {
      throw;
    } catch (const CancellationError&) {
      throw;
    } catch (const std::exception& error) {
      // A drive that refused the copy is told by its name and the copy's.
      if (auto text = driveProblemText(error, proposed.deletingLastPathComponent().path(), proposed.lastPathComponent())) {
        result.failures.push_back({source, std::move(*text)});
        continue;
      }
      result.failures.push_back(
          {source, L10n::format("error.pdf %@ %@", lossyUTF8(source.lastPathComponent()), lossyUTF8(userReasonOf(error)))});
    }
  }

  if (!result.outputURLs.empty() && context.workspace) context.workspace->revealInFinder(result.outputURLs);

  const auto succeeded = static_cast<std::int64_t>(result.succeeded.size());
  const auto failed = static_cast<std::int64_t>(result.failures.size());
  ActionOutcome outcome;
  // Files that did not shrink do not turn a success into a partial one: 2 compressed, 2 already
  // compact and 1 failed give a partial notice of 2 and 1, while without the failure it is a plain
  // success of 2.
  if (succeeded > 0 && failed == 0) {
    outcome.feedback = ActionFeedback::success("feedback.pdfCompressed", succeeded, tally.detail());
  } else if (succeeded > 0) {
    outcome.feedback = ActionFeedback::partial("feedback.pdfCompressed", succeeded, failed, tally.detail());
  } else if (failed > 0 && !result.warnings.empty()) {
    // Nothing smaller, some PDFs as small as they get and some failed.
    outcome.feedback =
        ActionFeedback::partialCounting("pdf.alreadyCompact %lld", static_cast<std::int64_t>(result.warnings.size()),
                                        0, failed, result.failures.front().reason);
  } else if (failed > 0) {
    outcome.feedback = ActionFeedback::error(result.failures.front().reason);
  } else {
    // Nothing went wrong: the PDFs are as small as they get.
    outcome.feedback =
        ActionFeedback::success("pdf.alreadyCompact %lld", static_cast<std::int64_t>(result.warnings.size()));
  }
  // Comes last because the feedback above still reads the warnings and failures.
  outcome.result = std::move(result);
  return outcome;
}

// Tries the built-in writer first and qpdf only when that fails. The first error is worded before
// the second try, so that it can still be thrown if qpdf does no better.
ActionOutcome PDFExecutor::merge(const std::vector<FileURL>& inputs, const ActionRequest& request,
                                 const ExecutionContext& context, std::stop_token stop) const {
  const FileURL proposed =
      inputs.front().deletingLastPathComponent().appending(L10n::string("pdf.mergedName") + ".pdf");
  const FileURL destination = singleDestination(proposed, inputs, context, stop);
  try {
    PDFService::merge(inputs, destination, stop, compressor_.helper);
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    // The notice names the file the merge failed on, an input or the output.
    const ExecutionError failure = ExecutionError::pdfFailed(
        lossyUTF8(failedFile(error, inputs, destination).lastPathComponent()), lossyUTF8(userReasonOf(error)));
    const std::optional<InstalledTool> qpdf = context.tools[ExternalToolID::qpdf];
    // Without qpdf there is no second try and the first error stands.
    if (!qpdf) throw failure;
    try {
      compressor_.merge(inputs, destination, *qpdf, stop);
    } catch (const ExecutionError& toolError) {
      // qpdf could not read the files either: the first reader's words say which.
      if (toolError.errorCase() == ExecutionError::Case::toolFailed) throw failure;
      // Other execution errors are not about reading the files, so they keep their own words.
      throw;
    }
  }
  return singleOutcome(request, inputs, destination, context, "feedback.pdfMerged %lld");
}

// Has no second tool to fall back on; each error becomes an ExecutionError, apart from a
// cancellation, which passes through unchanged.
ActionOutcome PDFExecutor::imagesToPDF(const std::vector<FileURL>& inputs, const ActionRequest& request,
                                       const ExecutionContext& context, std::stop_token stop) const {
  // One picture lends its name, so "photo.jpg" gives "photo.pdf"; several share a localized name,
  // placed beside the first in sorted order.
  const std::string name =
      inputs.size() == 1 ? OutputPlacement::baseName(inputs.front()) : L10n::string("pdf.imagesName");
  const FileURL proposed = inputs.front().deletingLastPathComponent().appending(name + ".pdf");
  const FileURL destination = singleDestination(proposed, inputs, context, stop);
  try {
    PDFService::makePDF(inputs, destination, imagePagePoints, stop);
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    // A picture that the error names is the file the user has to look at.
    const auto* pdf = dynamic_cast<const PDFServiceError*>(&error);
    // Only this kind of error is blamed on a picture; the remaining ones are reported under the
    // output's name.
    if (pdf && pdf->kind() == PDFServiceError::Kind::emptyImage) {
      throw ExecutionError::imageFailed(lossyUTF8(pdf->file().lastPathComponent()), lossyUTF8(error.what()));
    }
    // Gives text only when the drive is the cause; otherwise the error's own words are used below.
    if (auto text =
            driveProblemText(error, destination.deletingLastPathComponent().path(), destination.lastPathComponent())) {
      throw ExecutionError::pdfFailed(lossyUTF8(destination.lastPathComponent()), std::move(*text));
    }
    throw ExecutionError::pdfFailed(lossyUTF8(destination.lastPathComponent()), lossyUTF8(error.what()));
  }
  return singleOutcome(request, inputs, destination, context, "feedback.pdfCreated");
}

}  // namespace palvex
