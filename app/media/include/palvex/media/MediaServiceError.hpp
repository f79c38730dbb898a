#pragma once

// The one error type of every audio and video operation of MediaService. Each
// case carries the file it is about (and some a text); what() is the
// user-visible sentence from the "media.error.*" texts, naming the file by its
// last path component. Two errors are equal when case, file and text are equal.

#include <stdexcept>
#include <string>

#include "palvex/support/FileURL.hpp"

namespace palvex {

class MediaServiceError : public std::runtime_error {
 public:
  enum class Kind {
    unreadable,         // file: not readable as audio or video
    noVideoTrack,       // file
    noAudioTrack,       // file
    unsupportedOutput,  // text: a format's extension, a preset's or a container's name
    exportFailed,       // file and reason text
    noArtwork,          // file
    writeFailed,        // file
  };

  static MediaServiceError unreadable(FileURL file) { return {Kind::unreadable, std::move(file), {}}; }
  static MediaServiceError noVideoTrack(FileURL file) { return {Kind::noVideoTrack, std::move(file), {}}; }
  static MediaServiceError noAudioTrack(FileURL file) { return {Kind::noAudioTrack, std::move(file), {}}; }
  static MediaServiceError unsupportedOutput(std::string text) {
    return {Kind::unsupportedOutput, {}, std::move(text)};
  }
  static MediaServiceError exportFailed(FileURL file, std::string reason) {
    return {Kind::exportFailed, std::move(file), std::move(reason)};
  }
  static MediaServiceError noArtwork(FileURL file) { return {Kind::noArtwork, std::move(file), {}}; }
  static MediaServiceError writeFailed(FileURL file) { return {Kind::writeFailed, std::move(file), {}}; }

  Kind kind() const { return kind_; }
  // The file of the case (the root folder for unsupportedOutput).
  const FileURL& file() const { return file_; }
  // The extension or name of unsupportedOutput, the reason of exportFailed; empty otherwise.
  const std::string& text() const { return text_; }

  bool operator==(const MediaServiceError& other) const {
    return kind_ == other.kind_ && file_ == other.file_ && text_ == other.text_;
  }

 private:
  MediaServiceError(Kind kind, FileURL file, std::string text);
  Kind kind_;
  FileURL file_;
  std::string text_;
};

}  // namespace palvex
