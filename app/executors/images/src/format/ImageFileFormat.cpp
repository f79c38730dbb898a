#include "palvex/executors/images/ImageFileFormat.hpp"

#include <string>

namespace palvex {

ImageFormat imageFileFormat(const FileURL& file) {
  std::string extension = file.pathExtension();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == "png") return ImageFormat::png;
  if (extension == "heic" || extension == "heif") return ImageFormat::heic;
  if (extension == "tif" || extension == "tiff") return ImageFormat::tiff;
  if (extension == "avif") return ImageFormat::avif;
  if (extension == "jpg" || extension == "jpeg") return ImageFormat::jpeg;
  // We write no WebP, GIF or BMP of our own: such pictures come back as PNG.
  return ImageFormat::png;
}

}  // namespace palvex
