#pragma once

// "media.transcribe": writes a plain-text transcript ("<base>.txt") and
// subtitles ("<base>.srt") beside each selected recording. The sound of each
// file goes into a 16 kHz speech WAV in a private scratch folder
// ("palvex-transcribe-XXXXXX" in $TMPDIR or /tmp, removed however the request
// ends), the whisper recogniser ("whisper-cli" as recorded in tools.json)
// turns it into text with the chosen model, and a Chinese transcript becomes
// Simplified script when the user's language asks for it. Outputs take their
// names through the conflict rules; an answer that would replace one of the
// request's own inputs keeps both instead.
//
// The model: the settings' file name in `modelsFolder` when it is a plain
// name of something there, else the built-in model `modelURL()`.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class TranscribeExecutor final : public ActionExecutor {
 public:
  // A transcript with nothing but white space; its text is "media.noSpeech %@"
  // with the file's name.
  class NoSpeech : public std::runtime_error {
   public:
    explicit NoSpeech(std::string file);
    const std::string& file() const { return file_; }

   private:
    std::string file_;
  };

  // The tool's name in failures and in the notice.
  static constexpr std::string_view toolName = "whisper.cpp";

  // The built-in model: "whisper/payloads/ggml-base.bin" in the tools folder.
  // Called once per request, on the request's thread.
  std::function<FileURL()> modelURL = defaultModelURL;
  // Extra models the user added (WhisperModels::defaultFolder()).
  FileURL modelsFolder = defaultModelsFolder();
  // Whether a transcript detected as Chinese is written in Simplified script.
  // Called once per input with speech, on the request's thread.
  std::function<bool()> prefersSimplifiedChinese = userPrefersSimplifiedChinese;
  // Seconds one whisper run may take before its process group is ended.
  double whisperTimeout = 14400;

  ActionID actionID() const override { return ActionID("media.transcribe"); }
  int maxConcurrency() const override { return 1; }
  bool readsTools() const override { return true; }

  // Throws ExecutionError: noInput; toolFailed("whisper.cpp", text of
  // "tools.error.missing") without a complete whisper record, or of
  // "media.needsModel" without a model file, both before anything is made;
  // cancelled when a conflict prompt was cancelled (progress of that input is
  // reported, outputs placed before stay). std::system_error when the scratch
  // folder cannot be made; CancellationError before an input when stopped.
  // Every other problem with one input is a failure of that input: a whisper
  // failure with the text of "error.toolFailed %@ %@", the rest with
  // "error.media %@ %@". The notice is always present: success or partial
  // with "feedback.transcribed" and the detail "whisper.cpp" (plus " · " and
  // the model's display name for a model from the models folder), or the
  // first failure's reason when nothing succeeded.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // whisper's arguments: the model, the WAV, the three output kinds (txt,
  // srt, json) written to `stem` plus their extensions, language detection,
  // progress lines, no other prints, and the active processors minus two
  // (at least two) as threads. The first form counts this process's
  // processors (sched_getaffinity).
  static std::vector<std::string> arguments(const FileURL& model, const FileURL& wav, const FileURL& stem);
  static std::vector<std::string> arguments(const FileURL& model, const FileURL& wav, const FileURL& stem,
                                            int activeProcessors);

  // The fraction 0…1 of a whisper progress line ("… progress =  42%"): the
  // text after the last "=", blanks trimmed and its last character dropped,
  // read as a percentage and clamped; none for other lines or no number.
  static std::optional<double> progressFraction(std::string_view line);

  // The language whisper detected: the text member "language" of the object
  // "result" in its JSON output. None when the file is missing, unreadable,
  // not JSON or shaped otherwise.
  static std::optional<std::string> detectedLanguage(const FileURL& json);

  // The text with Traditional Han characters turned into Simplified ones; the
  // text unchanged when the transform gives nothing.
  static std::string simplified(std::string_view text);

  // Whether a locale name ("zh_CN.UTF-8", "zh-TW", "C") stands for Chinese in
  // Simplified script once its likely subtags are added ("zh_CN" →
  // "zh-Hans-CN").
  static bool isSimplifiedChinese(std::string_view localeName);
  // The same for the first of the user's languages (LANGUAGE, LC_ALL,
  // LC_MESSAGES, LANG as GLib reads them).
  static bool userPrefersSimplifiedChinese();

  static FileURL defaultModelURL();
  static FileURL defaultModelsFolder();
};

}  // namespace palvex
