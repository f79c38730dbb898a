/*
 * Derives the save dialog's starting values from the source's URL, taking the bracketed word from
 * the localised strings.
 */
#include "palvex/windows/crop/CropSaveRequest.hpp"

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/images/ImageFileFormat.hpp"

namespace palvex {

CropSaveRequest CropSaveRequest::forSource(const FileURL& source) {
  CropSaveRequest request;
  request.directory = source.deletingLastPathComponent();
  const std::string extension = source.pathExtension();
  request.suggestedName = source.deletingPathExtensionName() + " (" + L10n::string("image.suffix.cropped") + ")";
  // Without an extension no dot is added, so the name ends at the closing bracket.
  if (!extension.empty()) request.suggestedName += "." + extension;
  const ImageFormat format = imageFileFormat(source);
  request.mimeType = std::string(palvex::mimeType(format));
  request.defaultSuffix = std::string(palvex::fileExtension(format));
  return request;
}

}  // namespace palvex
