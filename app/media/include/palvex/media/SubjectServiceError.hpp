#pragma once

// What the subject service finds wrong with a picture; each case carries the
// picture's file. what() is the user-visible sentence from the
// "subject.error.*" texts, naming the file by its last path component.

#include <stdexcept>

#include "palvex/support/FileURL.hpp"

namespace palvex {

class SubjectServiceError : public std::runtime_error {
 public:
  enum class Kind {
    noSubject,   // nothing stands out from the background
    maskFailed,  // the subject could not be separated
    noBarcode,   // no code with a text payload
  };

  static SubjectServiceError noSubject(FileURL file) { return {Kind::noSubject, std::move(file)}; }
  static SubjectServiceError maskFailed(FileURL file) { return {Kind::maskFailed, std::move(file)}; }
  static SubjectServiceError noBarcode(FileURL file) { return {Kind::noBarcode, std::move(file)}; }

  Kind kind() const { return kind_; }
  const FileURL& file() const { return file_; }
  bool operator==(const SubjectServiceError& other) const { return kind_ == other.kind_ && file_ == other.file_; }

 private:
  SubjectServiceError(Kind kind, FileURL file);
  Kind kind_;
  FileURL file_;
};

}  // namespace palvex
