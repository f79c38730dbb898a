/*
 * Maps each operation to the text keys for its file name suffix and its success message, which
 * ImageExecutor looks up or passes on.
 */
#include "palvex/executors/images/ImageOperation.hpp"

namespace palvex {

std::optional<std::string_view> ImageOperation::suffixKey() const {
  switch (operationCase) {
    case Case::compress:
      return "image.suffix.compressed";
    case Case::resize:
      return "image.suffix.resized";
    case Case::convert:
      // A converted file carries no suffix; its new extension sets it apart from the source.
      return std::nullopt;
    case Case::rotate:
      return "image.suffix.rotated";
    case Case::strip:
      return "image.suffix.clean";
  }
  return std::nullopt;
}

std::string_view ImageOperation::feedbackKey() const {
  switch (operationCase) {
    case Case::compress:
      return "feedback.imagesCompressed";
    case Case::resize:
      return "feedback.imagesResized";
    case Case::convert:
      return "feedback.imagesConverted";
    case Case::rotate:
      return "feedback.imagesRotated";
    case Case::strip:
      return "feedback.metadataRemoved";
  }
  return "feedback.imagesConverted";
}

}  // namespace palvex
