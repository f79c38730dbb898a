#include "palvex/pages/tools/SpeechModelsState.hpp"

#include <algorithm>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/WhisperModels.hpp"
#include "palvex/pipeline/ToolNote.hpp"

namespace palvex {

SpeechModelsState speechModelsState(const std::vector<SpeechModelFile>& models, const std::string& chosen,
                                    const std::function<std::string(const std::string&)>& displayName) {
  SpeechModelsState state;
  state.options.push_back({"", L10n::string("tools.whisperModels.builtIn")});
  for (const SpeechModelFile& model : models) {
    state.options.push_back({model.fileName, model.displayName + " · " + ToolNote::formatByteCount(model.byteCount)});
    if (model.fileName == chosen) state.selected = state.options.size() - 1;
  }
  state.isChosenMissing =
      !chosen.empty() && std::none_of(models.begin(), models.end(),
                                       [&](const SpeechModelFile& model) { return model.fileName == chosen; });
  if (state.isChosenMissing) {
    state.options.push_back({chosen, L10n::format("tools.whisperModels.missing %@", chosen)});
    state.selected = state.options.size() - 1;
  }
  state.hint = L10n::string(state.isChosenMissing ? "tools.whisperModels.missingHint" : "tools.whisperModels.hint");
  if (!chosen.empty() && !state.isChosenMissing) state.badge = displayName(chosen);
  return state;
}

FileURL speechModelsFolder() { return WhisperModels::defaultFolder(); }

std::vector<SpeechModelFile> speechModelFiles(const FileURL& folder) {
  std::vector<SpeechModelFile> files;
  for (const WhisperModel& model : WhisperModels::load(folder))
    files.push_back({model.fileName, model.displayName(), model.byteCount});
  return files;
}

std::string speechModelName(const std::string& fileName) {
  WhisperModel model;
  model.fileName = fileName;
  return model.displayName();
}

}  // namespace palvex
