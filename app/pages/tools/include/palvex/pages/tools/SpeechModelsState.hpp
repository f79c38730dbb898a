#pragma once

// What the speech models section shows for a listing of the speech models
// folder and the stored choice ("" is the built-in model): the picker's
// entries with the selected one, the hint under it and the header's badge.
// A stored name no listed file has stays selected as a "missing" entry until
// the user picks another; the section never changes the choice itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palvex/services/tools/ExternalToolDescriptor.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

struct SpeechModelFile {
  std::string fileName;  // what the settings store
  std::string displayName;
  std::int64_t byteCount = 0;

  bool operator==(const SpeechModelFile&) const = default;
};

struct SpeechModelOption {
  std::string fileName;  // "" for the built-in model
  std::string title;

  bool operator==(const SpeechModelOption&) const = default;
};

// A model the speech tool's catalogue entry offers that the folder lacks.
struct SpeechModelDownload {
  std::string fileName;
  std::string title;               // "small · 487.6 MB"
  bool canDownload = true;         // false while the speech tool installs anything
  std::optional<double> progress;  // while this model downloads

  bool operator==(const SpeechModelDownload&) const = default;
};

struct SpeechModelsState {
  std::vector<SpeechModelOption> options;
  std::vector<SpeechModelDownload> downloads;
  std::size_t selected = 0;
  bool isChosenMissing = false;
  std::string hint;
  std::optional<std::string> badge;

  bool operator==(const SpeechModelsState&) const = default;
};

// `displayName` turns a stored file name into the name shown ("ggml-small.bin"
// reads "small"). `extras` are the catalogue's extra models (those with an
// address and not in `models` are offered for download); `downloading` is
// the speech tool's running install, if any: the model it fetches (empty for
// another install) and its progress.
struct SpeechModelInstall {
  std::string fileName;
  double progress = 0;
};
SpeechModelsState speechModelsState(const std::vector<SpeechModelFile>& models, const std::string& chosen,
                                    const std::function<std::string(const std::string&)>& displayName,
                                    const std::vector<ToolPayload>& extras = {},
                                    const std::optional<SpeechModelInstall>& downloading = std::nullopt);

// The speech models folder, its model files as the section lists them (reads
// the disk: call it off the main thread), and the name shown for a stored
// file name.
FileURL speechModelsFolder();
std::vector<SpeechModelFile> speechModelFiles(const FileURL& folder);
std::string speechModelName(const std::string& fileName);

}  // namespace palvex
