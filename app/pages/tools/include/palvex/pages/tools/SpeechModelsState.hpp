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

struct SpeechModelsState {
  std::vector<SpeechModelOption> options;
  std::size_t selected = 0;
  bool isChosenMissing = false;
  std::string hint;
  std::optional<std::string> badge;

  bool operator==(const SpeechModelsState&) const = default;
};

// `displayName` turns a stored file name into the name shown ("ggml-small.bin"
// reads "small").
SpeechModelsState speechModelsState(const std::vector<SpeechModelFile>& models, const std::string& chosen,
                                    const std::function<std::string(const std::string&)>& displayName);

// The speech models folder, its model files as the section lists them (reads
// the disk: call it off the main thread), and the name shown for a stored
// file name.
FileURL speechModelsFolder();
std::vector<SpeechModelFile> speechModelFiles(const FileURL& folder);
std::string speechModelName(const std::string& fileName);

}  // namespace palvex
