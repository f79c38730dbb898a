#pragma once

// One speech model file of the whisper recogniser in the user's models
// folder: its name, where it is and its size. Two records are equal when all
// three fields are; the name alone identifies the model (the settings store
// it), so records that differ only in size share their id().

#include <cstdint>
#include <string>

#include "palvex/support/FileURL.hpp"

namespace palvex {

struct WhisperModel {
  std::string fileName;  // last path component, extension included ("ggml-small.bin")
  FileURL url;
  std::int64_t byteCount = 0;  // 0 when the size cannot be read

  const std::string& id() const { return fileName; }

  // The name without its last extension and without a leading "ggml-" (that
  // exact case): "ggml-small.en.bin" → "small.en", "my-model.bin" →
  // "my-model", "GGML-tiny.bin" → "GGML-tiny", "ggml-.bin" → "".
  std::string displayName() const;

  bool operator==(const WhisperModel&) const = default;
};

}  // namespace palvex
