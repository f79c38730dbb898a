#include "palvex/executors/documents/WhisperModel.hpp"

namespace palvex {

std::string WhisperModel::displayName() const {
  std::string name = fileName;
  const auto dot = name.rfind('.');
  // A leading dot alone is not an extension ("ggml-.bin" still loses ".bin").
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  constexpr std::string_view prefix = "ggml-";
  if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
  return name;
}

}  // namespace palvex
