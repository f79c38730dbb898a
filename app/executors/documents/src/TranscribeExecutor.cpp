/*
 * Transcribes recordings with the whisper tool and puts a text file and a subtitle file beside
 * each input. execute() settles the tool and the model once, then takes the inputs in turn: sound
 * to a WAV file in a scratch folder, whisper over it, a check that something was said, and
 * placement of the results under names the conflict resolver agrees to. Chinese transcripts are
 * turned into Simplified script when the user prefers it, judged by the language in whisper's JSON
 * file. A failed tool run or file error is recorded against its input and the batch goes on, while
 * cancellation and other execution errors end it.
 */
#include "palvex/executors/documents/TranscribeExecutor.hpp"

#include <glib.h>
#include <sched.h>
#include <stdlib.h>
#include <unicode/translit.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/WhisperModels.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ProgressOnExit.hpp"
#include "palvex/pipeline/RequestInputs.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Error.hpp"
#include "palvex/support/FileCopy.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/ScratchFolder.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

// Transcripts of even very long recordings stay far below this; a larger file
// is treated as unreadable rather than read into memory.
constexpr std::size_t kMaxTranscriptBytes = 256u << 20;

// Removes the files when it goes, whatever became of them.
class ScratchFilesRemoval {
 public:
  explicit ScratchFilesRemoval(std::vector<FileURL> files) : files_(std::move(files)) {}
  ~ScratchFilesRemoval() {
    for (const FileURL& file : files_) {
      // The error code keeps remove() from throwing in the destructor, so a file whisper did not
      // write does not stop the others from being removed.
      std::error_code ignored;
      fs::remove(file.path(), ignored);
    }
  }
  // A copy would remove the files when it went, while the original still needed them.
  ScratchFilesRemoval(const ScratchFilesRemoval&) = delete;
  ScratchFilesRemoval& operator=(const ScratchFilesRemoval&) = delete;

 private:
  std::vector<FileURL> files_;
};

std::optional<std::string> readText(const FileURL& file) {
  try {
    return readWholeFile(file.path(), kMaxTranscriptBytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Writes whisper's file at `destination`: in Simplified script when asked
// and the file is UTF-8 text, else copied as it is.
void placeOutput(const FileURL& produced, const FileURL& destination, bool convert) {
  std::optional<std::string> converted;
  if (convert) {
    // The check matters because ICU puts replacement characters in place of malformed bytes; such
    // a file is copied byte for byte instead.
    if (auto text = readText(produced); text && isValidUTF8(*text)) {
      converted = TranscribeExecutor::simplified(*text);
    }
  }
  // Both branches write to the scratch path they are handed, not to the destination.
  AtomicOutput::write(destination, [&](const fs::path& scratch) {
    if (converted) {
      std::ofstream stream(scratch, std::ios::binary);
      stream.write(converted->data(), static_cast<std::streamsize>(converted->size()));
      stream.close();
      // Tested after close(), since buffered bytes may fail only when flushed. The stream need not
      // set errno, so EIO stands in for zero.
      if (!stream) throw std::system_error(errno ? errno : EIO, std::generic_category(), "write " + scratch.string());
    } else {
      copyFile(produced.path(), scratch);
    }
  });
}

}  // namespace

// The base class is initialised first, so the message reads the name before it is moved into the
// member.
TranscribeExecutor::NoSpeech::NoSpeech(std::string file)
    : std::runtime_error(L10n::format("media.noSpeech %@", lossyUTF8(file))), file_(std::move(file)) {}

FileURL TranscribeExecutor::defaultModelURL() {
  return ExternalToolManager::defaultToolsRoot()
      .appending("whisper", true)
      .appending("payloads", true)
      .appending("ggml-base.bin");
}

FileURL TranscribeExecutor::defaultModelsFolder() { return WhisperModels::defaultFolder(); }

std::vector<std::string> TranscribeExecutor::arguments(const FileURL& model, const FileURL& wav, const FileURL& stem) {
  cpu_set_t set;
  CPU_ZERO(&set);
  int processors = 1;
  // Counts the processors this process may run on, which can be fewer than the machine has. If the
  // call fails the count stays 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
  return arguments(model, wav, stem, processors);
}

std::vector<std::string> TranscribeExecutor::arguments(const FileURL& model, const FileURL& wav, const FileURL& stem,
                                                       int activeProcessors) {
  // Leaves two processors free but uses at least two threads: 8 gives 6, while 3 and 1 both give
  // 2.
  const int threads = std::max(2, activeProcessors - 2);
  // whisper adds ".txt", ".srt" and ".json" to the output stem, the names execute() looks for. The
  // JSON file is there for detectedLanguage(), which relies on the "auto" language.
  return {"--model",      model.path(),       "--file",        wav.path(),  "--output-txt",
          "--output-srt", "--output-json",    "--output-file", stem.path(), "--language",
          "auto",         "--print-progress", "--no-prints",   "--threads", std::to_string(threads)};
}

std::optional<double> TranscribeExecutor::progressFraction(std::string_view line) {
  // "progress = 35%" splits into "progress " and " 35%"; the last piece is trimmed to "35%", loses
  // its sign and gives 0.35.
  if (line.find("progress =") == std::string_view::npos) return std::nullopt;
  // The last non-empty piece between the "=" signs.
  std::string_view last;
  std::size_t start = 0;
  // A missing "=" makes the piece run to the end of the line, and the next start then lies past
  // the end, which stops the loop. Empty pieces are passed over, so "progress =" leaves the word
  // itself, which fails as a number below.
  while (start <= line.size()) {
    const std::size_t end = std::min(line.find('=', start), line.size());
    if (end > start) last = line.substr(start, end - start);
    start = end + 1;
  }
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
  if (last.empty()) return std::nullopt;
  // The last character is the percent sign of a real progress line; it is
  // dropped whatever it is.
  last.remove_suffix(1);
  if (last.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), value);
  // The whole piece must be a number: "35 %" still ends in a space once the sign is gone and is
  // refused.
  if (error != std::errc() || end != last.data() + last.size()) return std::nullopt;
  // Readings outside the range are held to it, so 120 percent reports 1.0.
  return std::clamp(value / 100.0, 0.0, 1.0);
}

std::optional<std::string> TranscribeExecutor::detectedLanguage(const FileURL& json) {
  const std::optional<std::string> text = readText(json);
  if (!text) return std::nullopt;
  // With exceptions off, malformed JSON comes back as a discarded value, so it ends as no language
  // rather than as an error.
  const nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto result = document.find("result");
  if (result == document.end() || !result->is_object()) return std::nullopt;
  const auto language = result->find("language");
  if (language == result->end() || !language->is_string()) return std::nullopt;
  return language->get<std::string>();
}

std::string TranscribeExecutor::simplified(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::Transliterator> transform(
      icu::Transliterator::createInstance("Hant-Hans", UTRANS_FORWARD, status));
  // Conversion is an extra: if ICU lacks the transform, the caller gets the text back unchanged.
  if (U_FAILURE(status) || !transform) return std::string(text);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  transform->transliterate(unicode);
  std::string result;
  unicode.toUTF8String(result);
  return result.empty() ? std::string(text) : result;
}

// Works out the script from the region where the name does not state it: "zh_CN" expands to
// "zh_Hans_CN" and counts, "zh_TW" expands to "zh_Hant_TW" and does not. A bare "zh" expands to
// Simplified.
bool TranscribeExecutor::isSimplifiedChinese(std::string_view localeName) {
  const std::string name(localeName);
  UErrorCode status = U_ZERO_ERROR;
  char canonical[ULOC_FULLNAME_CAPACITY] = {};
  // Reads POSIX names too: "zh_CN.UTF-8" → "zh_CN".
  uloc_canonicalize(name.c_str(), canonical, sizeof canonical, &status);
  // A result that exactly fills the buffer is only a warning to ICU, which U_FAILURE does not
  // catch, yet it has no terminating zero and must not be passed on as a C string.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return false;
  char maximized[ULOC_FULLNAME_CAPACITY] = {};
  uloc_addLikelySubtags(canonical, maximized, sizeof maximized, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return false;
  char tag[ULOC_FULLNAME_CAPACITY] = {};
  // Non-strict mode leaves out parts that have no language tag form instead of failing on them.
  uloc_toLanguageTag(maximized, tag, sizeof tag, false, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return false;
  return std::string_view(tag).starts_with("zh-Hans");
}

bool TranscribeExecutor::userPrefersSimplifiedChinese() {
  const gchar* const* names = g_get_language_names();
  // GLib lists the languages by preference, and only the first counts: Chinese further down the
  // list does not turn conversion on.
  return names && names[0] && isSimplifiedChinese(names[0]);
}

ActionOutcome TranscribeExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                          std::stop_token stop) const {
  const std::vector<FileURL> inputs = OutputPlacement::sorted(request.inputURLs());
  if (inputs.empty()) throw ExecutionError::noInput();
  const auto total = static_cast<std::int64_t>(inputs.size());

  const std::optional<InstalledTool> whisper = context.tools[ExternalToolID::whisper];
  const std::optional<FileURL> executable = whisper ? whisper->executable() : std::nullopt;
  // Thrown outside the per-input handlers, as is the missing model below, so the request fails as
  // a whole before any sound is exported.
  if (!executable) throw ExecutionError::toolFailed(std::string(toolName), L10n::string("tools.error.missing"));

  // The settings name a file in the models folder, never a path.
  const std::string& chosen = context.transcriptionModel;
  std::optional<FileURL> model;
  std::optional<std::string> modelName;
  if (!chosen.empty() && chosen.find('/') == std::string::npos && chosen != "." && chosen != "..") {
    const FileURL candidate = modelsFolder.withDirectoryFlag(true).appending(chosen);
    std::error_code error;
    if (fs::exists(candidate.path(), error)) {
      model = candidate;
      // displayName() reads only the file name, so the size can be zero: "ggml-small.bin" becomes
      // "small".
      modelName = WhisperModel{chosen, candidate, 0}.displayName();
    }
  }
  // A chosen model that is gone falls back to this one, and modelName stays empty, so the feedback
  // does not name a model that was not used.
  if (!model) model = modelURL();
  {
    std::error_code error;
    if (!fs::exists(model->path(), error)) {
      throw ExecutionError::toolFailed(std::string(toolName), L10n::string("media.needsModel"));
    }
  }

  // Declared before the loop so that the folder outlives each input's files and is removed last.
  const ScratchFolder scratch("transcribe");
  ConflictResolver resolver(context);
  const RequestInputs requestInputs(inputs);

  ActionResult result;
  result.requestID = request.id;
  for (std::int64_t index = 0; index < total; ++index) {
    const FileURL& input = inputs[static_cast<std::size_t>(index)];
    checkCancellation(stop);
    const ProgressOnExit progress(context, index + 1, total);
    // Files are named by position, so inputs with the same name in different folders do not meet
    // in the scratch folder.
    const std::string position = std::to_string(index);
    const FileURL wav = scratch.url().appending(position + ".wav");
    const FileURL stem = scratch.url().appending(position + "-out");
    const auto produced = [&stem](std::string_view extension) {
      // The extension is added to the stem and replaces nothing, giving "0-out.txt" for the first
      // input.
      return FileURL::path(stem.path() + "." + std::string(extension));
    };
    // The input's sound (about 115 MB an hour) and the transcripts go as
    // soon as the input is done, on every path, not with the whole batch.
    const ScratchFilesRemoval removal({wav, produced("txt"), produced("srt"), produced("json")});
    try {
      MediaService::exportSpeechWAV(input, wav, stop);

      ProcessRunner::Options options;
      options.executable = *executable;
      options.arguments = arguments(*model, wav, stem);
      options.workingDirectory = scratch.url();
      options.timeout = whisperTimeout;
      // The callback is copied so that the line handler does not depend on the context; it may be
      // empty and is tested before each call.
      const auto reportItemProgress = context.reportItemProgress;
      options.onLine = [reportItemProgress](const std::string& line, bool) {
        if (const auto fraction = progressFraction(line); fraction && reportItemProgress) {
          reportItemProgress(*fraction);
        }
      };
      const ProcessRunner::Output output = ProcessRunner::run(options, stop);
      std::error_code error;
      // A successful exit is not enough: without the text file there is nothing to place, so that
      // counts as a tool failure too.
      if (!output.isSuccess() || !fs::exists(produced("txt").path(), error)) {
        throw ExecutionError::toolFailed(std::string(toolName), ToolRunner::detail(output));
      }

      const std::string transcript = readText(produced("txt")).value_or("");
      // An unreadable transcript was turned into an empty one above, so it ends here like one of
      // blanks only. The lossy text serves this test alone; the file is placed from its own bytes.
      if (trimmed(lossyUTF8(transcript)).empty()) throw NoSpeech(input.lastPathComponent());
      // The preference is asked first, so the JSON file is read only when its language can make a
      // difference.
      const bool convert = prefersSimplifiedChinese && prefersSimplifiedChinese() &&
                           detectedLanguage(produced("json")) == std::optional<std::string>("zh");

      const FileURL folder = input.deletingLastPathComponent();
      const std::string base = OutputPlacement::baseName(input);
      std::vector<FileURL> placed;
      for (const std::string_view extension : {std::string_view("txt"), std::string_view("srt")}) {
        const FileURL source = produced(extension);
        // Only the text file is required; a missing subtitle file is passed over without a
        // failure.
        if (!fs::exists(source.path(), error)) continue;
        const FileURL proposed = folder.appending(base + "." + std::string(extension));
        // The count is of the inputs still to come after this one: with three inputs, the first
        // passes 2 and the last 0.
        const auto destination = requestInputs.resolve(proposed, total - index - 1, resolver, stop);
        // No destination means this file is left out, which is not an error; the other extension
        // is still tried.
        if (!destination) continue;
        placeOutput(source, *destination, convert);
        placed.push_back(*destination);
      }
      // One placed file makes the input a success. If both were left out, it counts neither as a
      // success nor as a failure.
      if (!placed.empty()) {
        result.succeeded.push_back(input);
        result.outputURLs.insert(result.outputURLs.end(), placed.begin(), placed.end());
      }
    } catch (const ExecutionError& error) {
      // Only a tool failure belongs to one input; any other execution error would not be cured by
      // going on to the next.
      if (error.errorCase() != ExecutionError::Case::toolFailed) throw;
      result.failures.push_back({input, error.errorDescription()});
    } catch (const CancellationError&) {
      // Leaves the loop without recording a failure; the destructors still clear the scratch
      // files.
      throw;
    } catch (const std::exception& error) {
      result.failures.push_back(
          {input, L10n::format("error.media %@ %@", lossyUTF8(input.lastPathComponent()), userReasonOf(error))});
    }
  }

  // Done once for the whole batch, not for each input.
  if (!result.outputURLs.empty() && context.workspace) context.workspace->revealInFinder(result.outputURLs);

  const std::string detail = std::string(toolName) + (modelName ? " \u00b7 " + *modelName : std::string());
  const auto succeeded = static_cast<std::int64_t>(result.succeeded.size());
  const auto failed = static_cast<std::int64_t>(result.failures.size());
  ActionOutcome outcome;
  // With three inputs, none done and three failed shows the first failure's reason, three done
  // shows success, and two done with one failed shows the partial message.
  if (succeeded == 0 && failed > 0) {
    outcome.feedback = ActionFeedback::error(result.failures.front().reason);
  } else if (failed == 0) {
    outcome.feedback = ActionFeedback::success("feedback.transcribed", succeeded, detail);
  } else {
    outcome.feedback = ActionFeedback::partial("feedback.transcribed", succeeded, failed, detail);
  }
  // Moved last, as the counts and the first failure's reason are read from it above.
  outcome.result = std::move(result);
  return outcome;
}

}  // namespace palvex
