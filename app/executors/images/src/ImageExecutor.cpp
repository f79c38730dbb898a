/*
 * Carries out one image action on a list of files. The request's parameter is turned into an
 * ImageOperation, a PictureBatch makes each result in a hidden sibling of its source, and
 * execute() then takes the results in request order and moves them into place. Workers write only
 * their own siblings and outcomes; the result lists, the tally and the conflict questions belong
 * to the calling thread and need no lock. A picture that fails is recorded and the loop goes on,
 * while cancellation and execution errors other than toolFailed end the whole request.
 */
#include "palvex/executors/images/ImageExecutor.hpp"

#include <charconv>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "PictureBatch.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/images/ImageFileFormat.hpp"
#include "palvex/executors/images/ImageToolCompressor.hpp"
#include "palvex/executors/images/ImageToolConverter.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/media/ImageServiceError.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputModeGate.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ProgressOnExit.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Error.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

// An optional sign, then decimal digits, all of the text.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  // from_chars accepts a minus sign but no plus, so a single leading plus is taken off by hand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value too large for 64 bits comes back as an error, and "12px" stops before the end of the
  // text; both give no number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The fixed format takes no exponent, so "1e1" stops at the "e" and is refused. from_chars still
// reads "inf" and "nan", which the range test in parseSize turns away.
std::optional<double> decimalNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Equal path text settles the question first, so AtomicOutput is asked only about paths that are
// written differently.
bool isSameFile(const FileURL& a, const FileURL& b) {
  return a.path() == b.path() || AtomicOutput::isSameFile(a.path(), b.path());
}

}  // namespace

ImageFormat ImageExecutor::format(const FileURL& file) { return imageFileFormat(file); }

// Reads "50%" as a scale, "1920" as a greatest width and "800x600" as a box to fit in. Zero,
// negative or unreadable numbers and more than two numbers give no rule, which resolveOperation
// reports as invalid input.
std::optional<ResizeRule> ImageExecutor::parseSize(std::string_view input) {
  std::string text;
  for (char c : input) {
    // Spaces go wherever they stand, so "800 x 600" and "1 920" read as "800x600" and "1920".
    if (c != ' ') text.push_back(c);
  }
  text = asciiLowercased(std::move(text));
  if (!text.empty() && text.back() == '%') {
    const auto value = decimalNumber(std::string_view(text).substr(0, text.size() - 1));
    // "50%" becomes 0.5. "0%" and "150%" fall through to the code below, where the percent sign
    // left in the text makes wholeNumber refuse them.
    if (value && *value > 0 && *value <= 100) return ResizeRule::percent(*value / 100);
  }
  // "×" (U+00D7) and "*" separate like "x".
  std::string unified;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Near the end of the text compare() looks only at the bytes that are left, so asking for two
    // bytes at the last position is allowed.
    if (text.compare(i, 2, "\xC3\x97") == 0) {
      unified.push_back('x');
      // The sign takes two bytes in UTF-8; without this step its second byte would be copied and
      // spoil the number after it.
      ++i;
    } else {
      unified.push_back(text[i] == '*' ? 'x' : text[i]);
    }
  }
  // The pieces are views into `unified`, which must stay unchanged while they are in use.
  std::vector<std::string_view> pieces;
  std::string_view rest = unified;
  while (!rest.empty()) {
    const std::size_t cut = rest.find('x');
    const std::string_view piece = rest.substr(0, cut);
    // Empty pieces are dropped, so "800x" counts as the one number 800 and "800xx600" as two
    // numbers.
    if (!piece.empty()) pieces.push_back(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (pieces.size() == 1) {
    const auto width = wholeNumber(pieces[0]);
    if (width && *width > 0) return ResizeRule::maxWidth(*width);
    return std::nullopt;
  }
  if (pieces.size() == 2) {
    const auto width = wholeNumber(pieces[0]);
    const auto height = wholeNumber(pieces[1]);
    if (width && height && *width > 0 && *height > 0) return ResizeRule::fit(*width, *height);
  }
  return std::nullopt;
}

// A missing or unknown option means quality 0.8 for compress and a right turn for rotate, a
// question to the user for resize, and an error for convert. execute() calls this before any
// worker starts, so an unanswered question leaves no files behind.
ImageOperation ImageExecutor::resolveOperation(const std::optional<InvocationParameter>& parameter,
                                               const ExecutionContext& context, std::stop_token stop) const {
  const std::string* word = parameter ? parameter->asOption() : nullptr;
  const auto is = [word](std::string_view expected) { return word && *word == expected; };
  switch (kind_) {
    case Kind::compress:
      if (is("q60")) return ImageOperation::compress(0.6);
      // At 1.0 ImageToolCompressor::compress tries no outside tool, since it asks for a quality
      // below 1.0; the picture goes to ImageService instead.
      if (is("lossless")) return ImageOperation::compress(1.0);
      return ImageOperation::compress(0.8);
    case Kind::resize: {
      if (is("p50")) return ImageOperation::resize(ResizeRule::percent(0.5));
      if (is("w1920")) return ImageOperation::resize(ResizeRule::maxWidth(1920));
      if (is("h1080")) return ImageOperation::resize(ResizeRule::maxHeight(1080));
      const std::optional<std::string> answer =
          context.panels ? context.panels->promptText(L10n::string("image.customSize.title"),
                                                      L10n::string("image.customSize.message"),
                                                      L10n::string("image.customSize.placeholder"), stop)
                         : std::nullopt;
      // Having no panels to ask with counts the same as getting no answer.
      if (!answer) throw ExecutionError::cancelled();
      const auto size = parseSize(*answer);
      if (!size) throw ExecutionError::invalidName(L10n::string("image.customSize.invalid"));
      return ImageOperation::resize(*size);
    }
    case Kind::convert:
      if (word) {
        if (const auto target = imageFormatFromRawValue(*word)) return ImageOperation::convert(*target);
      }
      throw ExecutionError::unsupportedAction(actionID_);
    case Kind::rotate:
      if (is("left")) return ImageOperation::rotate(Rotation::left90);
      if (is("half")) return ImageOperation::rotate(Rotation::half);
      return ImageOperation::rotate(Rotation::right90);
    case Kind::strip:
      return ImageOperation::strip();
  }
  throw ExecutionError::unsupportedAction(actionID_);
}

// Only builds the path and does not look at the disk. The extension follows the format being
// written, and a conversion adds no suffix, so converting to the source's own format can give back
// the source's path; execute() checks for that.
FileURL ImageExecutor::destination(const FileURL& source, const ImageOperation& operation, ImageFormat format) {
  std::string name = source.deletingPathExtensionName();
  if (const auto key = operation.suffixKey()) name += " (" + L10n::string(*key) + ")";
  name += ".";
  name += fileExtension(format);
  return source.deletingLastPathComponent().appending(name);
}

// Returns the outside tool that made the file, or none when ImageService did. execute() uses this
// for every operation but compression, which it hands to ImageToolCompressor::compressAll in
// groups.
std::optional<ExternalToolID> ImageExecutor::run(const ImageOperation& operation, const FileURL& source,
                                                 const FileURL& destination, ImageFormat format,
                                                 const InstalledTools& tools, std::stop_token stop) {
  checkCancellation(stop);
  switch (operation.operationCase) {
    case ImageOperation::Case::compress: {
      const auto tool = ImageToolCompressor::compress(source, destination, format, operation.quality, tools, stop);
      // No tool means that none wrote a result, so the destination is still ImageService's to
      // fill.
      if (tool) return tool;
      ImageService::compress(source, destination, format, operation.quality);
      return std::nullopt;
    }
    case ImageOperation::Case::resize:
      ImageService::process(source, destination, format, operation.size, std::nullopt, 0.9, false);
      return std::nullopt;
    case ImageOperation::Case::convert:
      if (format == ImageFormat::webp) {
        ImageToolConverter::toWebP(source, destination, tools, stop);
        return ExternalToolID::webp;
      }
      ImageService::process(source, destination, format, std::nullopt, std::nullopt, 0.9, false);
      return std::nullopt;
    case ImageOperation::Case::rotate:
      ImageService::process(source, destination, format, std::nullopt, operation.rotation, 0.95, false);
      return std::nullopt;
    case ImageOperation::Case::strip:
      ImageService::removeMetadata(source, destination, format);
      return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// Why no result of `source` came, in words about the user's files: the
// hidden sibling the result was made in never shows; the result's own name
// stands for it, and a drive that refused it is named with it.
std::string failureReason(const FileURL& source, const FileURL& result, const std::exception& error) {
  // A drive problem is tried first because its text is returned as it is, without the
  // "error.image" frame that names the source.
  if (auto text = driveProblemText(error, result.deletingLastPathComponent().path(), result.lastPathComponent())) {
    return std::move(*text);
  }
  std::string reason = userReasonOf(error);
  const auto* failed = dynamic_cast<const ImageServiceError*>(&error);
  // Only a failed encode of a file with the scratch prefix is reworded; an encode error about
  // another file keeps its own text.
  if (failed && failed->kind() == ImageServiceError::Kind::encodeFailed &&
      failed->file().lastPathComponent().starts_with(AtomicOutput::scratchPrefix)) {
    reason = L10n::format("image.error.encodeFailed %@", result.lastPathComponent());
  }
  return L10n::format("error.image %@ %@", source.lastPathComponent(), reason);
}

}  // namespace

// A size that cannot be read becomes 0, which execute() never accepts as proof that a compressed
// picture got smaller.
std::int64_t ImageExecutor::size(const FileURL& file) { return fileSize(file.path()).value_or(0); }

ActionOutcome ImageExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                     std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const ImageOperation operation = resolveOperation(request.parameter, context, stop);
  const std::int64_t total = static_cast<std::int64_t>(inputs.size());
  bool overwriteMode = false;
  // An operation that cannot overwrite skips the question and always writes new files.
  if (operation.canOverwrite()) {
    overwriteMode = OutputModeGate::resolve(context, total, OutputModeKind::images, stop) == OutputMode::overwrite;
  }

  ConflictResolver resolver(context);
  ToolNote::Tally tally;
  std::int64_t overwritten = 0;
  std::vector<FileURL> succeeded;
  std::vector<FileURL> outputs;
  std::vector<ActionFailure> failures;
  // Names of pictures whose compressed result was not smaller. They are returned as warnings and
  // count neither as succeeded nor as failed.
  std::vector<std::string> compact;
  const bool compressing = operation.operationCase == ImageOperation::Case::compress;

  // Tested in two places that must agree: makeGroup makes no job for an SVG, and the placing loop
  // records it as a failure before it would take a result.
  const auto isSVG = [](const FileURL& source) { return asciiLowercased(source.pathExtension()) == "svg"; };
  const auto formatOf = [&](const FileURL& source) {
    return operation.operationCase == ImageOperation::Case::convert ? operation.format : ImageExecutor::format(source);
  };
  // Every result is made in a hidden sibling beside its source (where the
  // destination will be too) by the workers; placing it is left to this
  // thread, in request order. Compression, whose encoders work on one
  // processor each, runs on all processors but one; the other operations
  // (which libvips already spreads over the processors, each holding a whole
  // picture) make one result at a time ahead of this thread.
  //
  // Compression hands each worker a group of pictures: a tool that takes many
  // files (jpegoptim) then runs once for the group instead of once a picture.
  const auto failed = [&](const FileURL& source, const FileURL& sibling, ImageFormat format) {
    // Call this only from a catch block, because the bare throw and current_exception() below need
    // an exception being handled. The partly written sibling is removed first, and trouble in
    // doing so is ignored in favour of the first error.
    std::error_code ignored;
    fs::remove(sibling.path(), ignored);
    try {
      // Rethrown at once to sort the current exception by its type.
      throw;
    } catch (const ExecutionError& error) {
      // A tool names the hidden sibling it wrote; the user knows the output by its own name.
      return std::make_exception_ptr(
          ToolRunner::namingOutput(error, sibling, destination(source, operation, format).lastPathComponent()));
    } catch (...) {
      return std::current_exception();
    }
  };
  // Runs on the workers for the inputs from `first` to `first + count - 1`. The outcomes keep the
  // order of the group, with an untouched entry for an SVG.
  const auto makeGroup = [&](std::size_t first, std::size_t count, std::stop_token halt) {
    std::vector<PictureBatch::Outcome> outcomes(count);
    std::vector<ImageToolCompressor::Job> jobs;
    std::vector<std::size_t> positions;  // of each job in `outcomes`
    for (std::size_t position = 0; position < count; ++position) {
      const FileURL& source = inputs[first + position];
      // SVGs make `jobs` shorter than `outcomes`. For a JPEG, an SVG and a PNG, `positions` is {0,
      // 2}, so the second job fills outcomes[2].
      if (isSVG(source)) continue;
      const ImageFormat format = formatOf(source);
      jobs.push_back({source, OutputPlacement::temporarySibling(source, fileExtension(format)), format});
      positions.push_back(position);
    }
    if (compressing) {
      std::vector<ImageToolCompressor::JobOutcome> made;
      try {
        // Errors of single pictures come back inside the job outcomes; an exception that leaves
        // this call, such as a cancellation, concerns the whole group.
        made = ImageToolCompressor::compressAll(jobs, operation.quality, context.tools, halt);
      } catch (...) {
        // No outcome will name these siblings to the placing loop, so they have to be removed
        // here.
        for (const auto& job : jobs) {
          std::error_code ignored;
          fs::remove(job.destination.path(), ignored);
        }
        throw;
      }
      for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto& job = jobs[i];
        PictureBatch::Outcome& outcome = outcomes[positions[i]];
        try {
          // Thrown again so that a tool's error takes the same way through failed() as one from
          // ImageService.
          if (made[i].error) std::rethrow_exception(made[i].error);
          if (!made[i].tool) {
            checkCancellation(halt);
            ImageService::compress(job.source, job.destination, job.format, operation.quality);
          }
          outcome.made = {job.destination, made[i].tool};
        } catch (...) {
          // Stored rather than thrown, so that the rest of the group still gets its turn.
          outcome.error = failed(job.source, job.destination, job.format);
        }
      }
      return outcomes;
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const auto& job = jobs[i];
      PictureBatch::Outcome& outcome = outcomes[positions[i]];
      try {
        outcome.made = {job.destination, run(operation, job.source, job.destination, job.format, context.tools, halt)};
      } catch (...) {
        outcome.error = failed(job.source, job.destination, job.format);
      }
    }
    return outcomes;
  };
  constexpr std::size_t largestGroup = 32;
  const std::size_t workers = compressing ? PictureBatch::workersFor(inputs.size()) : 1;
  // makeGroup refers to the inputs, the operation and the lambdas above. The batch must be
  // declared after them so that it is destroyed before them, also when an exception leaves this
  // function.
  PictureBatch batch(inputs.size(), workers,
                     compressing ? PictureBatch::groupFor(inputs.size(), workers, largestGroup) : 1, makeGroup, stop);

  for (std::size_t index = 0; index < inputs.size(); ++index) {
    const FileURL& source = inputs[index];
    checkCancellation(stop);
    // Declared ahead of the SVG test so that rounds ending in `continue` count too; the first of
    // five pictures is number 1 of 5.
    const ProgressOnExit progress(context, static_cast<std::int64_t>(index) + 1, total);
    if (isSVG(source)) {
      failures.push_back(ActionFailure{source, L10n::string("image.svgUnsupported")});
      continue;
    }
    const ImageFormat format = formatOf(source);
    // Holds a file for as long as this round still has to remove it; it is reset once the file has
    // been put in place.
    std::optional<FileURL> made;
    try {
      PictureBatch::Made result = batch.take(index);
      made = result.file;
      const auto removeMade = [&made] {
        // The error_code form of remove() is used because this runs from a destructor, where an
        // exception would end the program.
        std::error_code ignored;
        if (made) fs::remove(made->path(), ignored);
      };
      // Deletes the sibling on each way out of the try block, `continue` and exceptions included,
      // unless `made` was reset before.
      struct Remover {
        const std::function<void()> remove;
        ~Remover() { remove(); }
      } remover{removeMade};
      if (!made) continue;
      // Must be read before replaceOriginal, after which the same path holds the new picture.
      const std::int64_t before = size(source);
      const std::int64_t after = size(*made);
      // A compressed picture is kept only when it is strictly smaller; the
      // source then stays where it is, in overwrite mode too.
      if (compressing && !(before > 0 && after > 0 && after < before)) {
        // File names need not be valid UTF-8, while warnings are plain text. The unused result is
        // deleted by `remover`.
        compact.push_back(lossyUTF8(source.lastPathComponent()));
        continue;
      }
      // Overwrite mode does not cover every picture: one that canOverwrite refuses for this
      // extension gets a new file through the code below.
      if (overwriteMode && OutputPlacement::canOverwrite(source, fileExtension(format))) {
        // The last point at which a cancellation leaves the original untouched.
        checkCancellation(stop);
        OutputPlacement::replaceOriginal(source, *made, context.trash);
        // Reset only after the replacement has succeeded; if that throws, the sibling is still
        // removed.
        made.reset();
        // The source path now holds the result, so its size is the size after compression.
        if (compressing) tally.add(result.tool, before, size(source));
        succeeded.push_back(source);
        outputs.push_back(source);
        ++overwritten;
        continue;
      }
      FileURL target = destination(source, operation, format);
      if (isSameFile(source, target)) {
        // Converting a picture to its own format names the source itself: the
        // result always takes the next free name, whatever the conflict
        // policy, so the source is never written over.
        target = UniqueName::available(target.deletingLastPathComponent(), target.deletingPathExtensionName(),
                                       target.pathExtension());
      } else {
        // The second argument is the number of pictures still to come: at index 1 of 5 it is 3.
        const auto resolved =
            OutputPlacement::resolve(target, total - static_cast<std::int64_t>(index) - 1, resolver, stop);
        // Without a target the result is deleted and the picture appears in none of the lists.
        if (!resolved) continue;
        target = *resolved;
      }
      // Checked again because a cancellation may have come while the conflict was being settled.
      checkCancellation(stop);
      OutputPlacement::placeOutput(*made, target);
      made.reset();
      if (compressing) tally.add(result.tool, before, after);
      succeeded.push_back(source);
      outputs.push_back(target);
    } catch (const ExecutionError& error) {
      // Ending the request here does not undo earlier rounds: files already placed stay, but no
      // outcome lists them.
      if (error.errorCase() != ExecutionError::Case::toolFailed) throw;
      failures.push_back(ActionFailure{source, error.errorDescription()});
    } catch (const CancellationError&) {
      // This clause has to stand before the one for std::exception, so that a cancellation cannot
      // be recorded as a picture's failure.
      throw;
    } catch (const std::exception& error) {
      // The name is built anew because `target` does not exist outside the try block.
      failures.push_back(ActionFailure{source, failureReason(source, destination(source, operation, format), error)});
    }
  }

  // Overwritten sources are in `outputs` as well, so they are shown along with the new files.
  if (!outputs.empty() && context.workspace) context.workspace->revealInFinder(outputs);
  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = succeeded;
  outcome.result.failures = failures;
  outcome.result.outputURLs = outputs;
  outcome.result.warnings = compact;
  const std::string key(operation.feedbackKey());
  // With no success, a failure outweighs compact pictures: one failed and three compact give an
  // error with the first failure's reason.
  if (succeeded.empty() && !failures.empty()) {
    outcome.feedback = ActionFeedback::error(failures.front().reason);
  } else if (succeeded.empty() && !compact.empty()) {
    // Nothing went wrong: the pictures are as small as they get.
    outcome.feedback = ActionFeedback::success("image.alreadyCompact %lld", static_cast<std::int64_t>(compact.size()));
  } else {
    // Three succeeded and one failed give a partial result with the counts 3 and 1; compact
    // pictures show up only in the warnings.
    const auto detail = OutputPlacement::detail(tally.detail(), overwritten);
    outcome.feedback = failures.empty()
                           ? ActionFeedback::success(key, static_cast<std::int64_t>(succeeded.size()), detail)
                           : ActionFeedback::partial(key, static_cast<std::int64_t>(succeeded.size()),
                                                     static_cast<std::int64_t>(failures.size()), detail);
  }
  return outcome;
}

}  // namespace palvex
