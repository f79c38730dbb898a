#pragma once

// The failures of text recognition itself; a picture that cannot be read is
// the image service's error. what() is the user-visible sentence from the
// "ocr.error.*" texts. Equal when case and payload are equal.

#include <stdexcept>
#include <string>

namespace palvex {

class OCRServiceError : public std::runtime_error {
 public:
  enum class Kind {
    noLanguages,  // text: the requested tags, joined by ", "
    failed,       // the recognizer could not start or run
  };

  static OCRServiceError noLanguages(std::string tags) { return {Kind::noLanguages, std::move(tags)}; }
  static OCRServiceError failed() { return {Kind::failed, {}}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  bool operator==(const OCRServiceError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

 private:
  OCRServiceError(Kind kind, std::string text);
  Kind kind_;
  std::string text_;
};

}  // namespace palvex
