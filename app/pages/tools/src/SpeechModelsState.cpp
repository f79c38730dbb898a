/*
 * Builds the speech model section from the files in the models folder, the stored choice and the
 * payloads on offer. The options come first, because the hint and the badge depend on whether the
 * chosen file is among them. The remaining functions adapt WhisperModels to the plain types used
 * here.
 */
#include "palvex/pages/tools/SpeechModelsState.hpp"

#include <algorithm>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/WhisperModels.hpp"
#include "palvex/pipeline/ToolNote.hpp"

namespace palvex {

SpeechModelsState speechModelsState(const std::vector<SpeechModelFile>& models, const std::string& chosen,
                                    const std::function<std::string(const std::string&)>& displayName,
                                    const std::vector<ToolPayload>& extras,
                                    const std::optional<SpeechModelInstall>& downloading) {
  SpeechModelsState state;
  // The built-in entry sits at index 0 under an empty file name, so an empty choice means this
  // one.
  state.options.push_back({"", L10n::string("tools.whisperModels.builtIn")});
  for (const SpeechModelFile& model : models) {
    state.options.push_back({model.fileName, model.displayName + " · " + ToolNote::formatByteCount(model.byteCount)});
    // The option was just pushed, so the last index is its own; the first model on disk gets index
    // 1.
    if (model.fileName == chosen) state.selected = state.options.size() - 1;
  }
  // A chosen file that is gone is kept as a last, marked option. With two models on disk it lands
  // at index 3, after the built-in entry and both files.
  state.isChosenMissing =
      !chosen.empty() && std::none_of(models.begin(), models.end(),
                                       [&](const SpeechModelFile& model) { return model.fileName == chosen; });
  if (state.isChosenMissing) {
    state.options.push_back({chosen, L10n::format("tools.whisperModels.missing %@", chosen)});
    state.selected = state.options.size() - 1;
  }
  state.hint = L10n::string(state.isChosenMissing ? "tools.whisperModels.missingHint" : "tools.whisperModels.hint");
  if (!chosen.empty() && !state.isChosenMissing) state.badge = displayName(chosen);
  for (const ToolPayload& extra : extras) {
    // Only extras with an address can be offered, and those already in the folder are left out
    // below.
    if (extra.kind != ToolPayloadKind::extra || !extra.url) continue;
    if (std::any_of(models.begin(), models.end(),
                    [&](const SpeechModelFile& model) { return model.fileName == extra.name; }))
      continue;
    // A running download disables every line, not just its own; only the line with the same file
    // name shows progress.
    SpeechModelDownload line{extra.name, displayName(extra.name) + " · " + ToolNote::formatByteCount(extra.size),
                             !downloading, std::nullopt};
    if (downloading && downloading->fileName == extra.name) line.progress = downloading->progress;
    state.downloads.push_back(std::move(line));
  }
  return state;
}

FileURL speechModelsFolder() { return WhisperModels::defaultFolder(); }

std::vector<SpeechModelFile> speechModelFiles(const FileURL& folder) {
  std::vector<SpeechModelFile> files;
  for (const WhisperModel& model : WhisperModels::load(folder))
    files.push_back({model.fileName, model.displayName(), model.byteCount});
  return files;
}

// Needs no file on disk: the display name is asked of a model that has only its file name set.
std::string speechModelName(const std::string& fileName) {
  WhisperModel model;
  model.fileName = fileName;
  return model.displayName();
}

}  // namespace palvex
