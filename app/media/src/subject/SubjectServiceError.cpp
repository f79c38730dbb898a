/*
 * Builds the message of a failed subject or barcode search from the kind and the file's name, and
 * keeps both parts for handlers.
 */
#include "palvex/media/SubjectServiceError.hpp"

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

namespace {

std::string describe(SubjectServiceError::Kind kind, const FileURL& file) {
  switch (kind) {
    case SubjectServiceError::Kind::noSubject:
      return L10n::format("subject.error.noSubject %@", file.lastPathComponent());
    case SubjectServiceError::Kind::maskFailed:
      return L10n::format("subject.error.maskFailed %@", file.lastPathComponent());
    case SubjectServiceError::Kind::noBarcode:
      return L10n::format("subject.error.noBarcode %@", file.lastPathComponent());
  }
  return {};
}

}  // namespace

// Base before members: describe() still sees the full file URL, which is moved afterwards.
SubjectServiceError::SubjectServiceError(Kind kind, FileURL file)
    : std::runtime_error(describe(kind, file)), kind_(kind), file_(std::move(file)) {}

}  // namespace palvex
