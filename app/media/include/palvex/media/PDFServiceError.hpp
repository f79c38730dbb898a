#pragma once

// What went wrong in a PDF service operation. The text (what()) is the
// sentence users see, from the "pdf.error.*" texts; a file is named by its
// last path component. Two errors are equal when kind and payload are equal.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "palvex/support/FileURL.hpp"

namespace palvex {

class PDFServiceError : public std::runtime_error {
 public:
  enum class Kind {
    unreadable,    // file: not a PDF we can read (damaged, not a PDF, or the reader gave up)
    encrypted,     // file: needs a password to open
    empty,         // file: has no pages
    invalidRange,  // text: a page range that is malformed or outside the document
    renderFailed,  // file and page: a page that could not be copied or drawn
    writeFailed,   // file: the result could not be written
    noImages,      // none of the pictures for a new document could be read
    emptyImage,    // file: the one picture for a new document holds no bytes
  };

  static PDFServiceError unreadable(FileURL file) { return {Kind::unreadable, std::move(file), {}, 0}; }
  static PDFServiceError encrypted(FileURL file) { return {Kind::encrypted, std::move(file), {}, 0}; }
  static PDFServiceError empty(FileURL file) { return {Kind::empty, std::move(file), {}, 0}; }
  static PDFServiceError invalidRange(std::string text) { return {Kind::invalidRange, {}, std::move(text), 0}; }
  static PDFServiceError renderFailed(FileURL file, std::int64_t page) {
    return {Kind::renderFailed, std::move(file), {}, page};
  }
  static PDFServiceError writeFailed(FileURL file) { return {Kind::writeFailed, std::move(file), {}, 0}; }
  static PDFServiceError noImages() { return {Kind::noImages, {}, {}, 0}; }
  static PDFServiceError emptyImage(FileURL file) { return {Kind::emptyImage, std::move(file), {}, 0}; }

  Kind kind() const { return kind_; }
  const FileURL& file() const { return file_; }      // empty for invalidRange and noImages
  const std::string& text() const { return text_; }  // invalidRange only
  std::int64_t page() const { return page_; }        // renderFailed only

  bool operator==(const PDFServiceError& other) const {
    return kind_ == other.kind_ && file_ == other.file_ && text_ == other.text_ && page_ == other.page_;
  }

 private:
  PDFServiceError(Kind kind, FileURL file, std::string text, std::int64_t page);

  Kind kind_;
  FileURL file_;
  std::string text_;
  std::int64_t page_;
};

}  // namespace palvex
