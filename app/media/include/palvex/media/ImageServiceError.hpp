#pragma once

// The one error type of the image service. Each case carries the file it is
// about (unsupportedOutput the format, writeFailed also a reason); what() is
// the user-visible sentence from the "image.error.*" texts, naming the file by
// its last path component. Equal when case and payload are equal.

#include <stdexcept>
#include <string>

#include "palvex/media/ImageFormat.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class ImageServiceError : public std::runtime_error {
 public:
  enum class Kind {
    unreadable,         // file: no picture of ours can be read from it
    unsupportedOutput,  // format: this computer cannot write it
    encodeFailed,       // file: the picture could not be encoded for it
    writeFailed,        // file and reason: the result could not take its place
  };

  static ImageServiceError unreadable(FileURL file) { return {Kind::unreadable, std::move(file), {}, {}}; }
  static ImageServiceError unsupportedOutput(ImageFormat format) { return {Kind::unsupportedOutput, {}, format, {}}; }
  static ImageServiceError encodeFailed(FileURL file) { return {Kind::encodeFailed, std::move(file), {}, {}}; }
  static ImageServiceError writeFailed(FileURL file, std::string reason) {
    return {Kind::writeFailed, std::move(file), {}, std::move(reason)};
  }

  Kind kind() const { return kind_; }
  // The file of the case (the root folder for unsupportedOutput).
  const FileURL& file() const { return file_; }
  ImageFormat format() const { return format_; }         // unsupportedOutput
  const std::string& reason() const { return reason_; }  // writeFailed

  bool operator==(const ImageServiceError& other) const {
    return kind_ == other.kind_ && file_ == other.file_ && format_ == other.format_ && reason_ == other.reason_;
  }

 private:
  ImageServiceError(Kind kind, FileURL file, ImageFormat format, std::string reason);
  Kind kind_;
  FileURL file_;
  ImageFormat format_;
  std::string reason_;
};

}  // namespace palvex
