/*
 * Builds the message of a text recognition failure and stores the kind and text beside it.
 */
#include "palvex/media/OCRServiceError.hpp"

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

namespace {

std::string describe(OCRServiceError::Kind kind, const std::string& text) {
  switch (kind) {
    case OCRServiceError::Kind::noLanguages:
      return L10n::format("ocr.error.noLanguages %@", text);
    case OCRServiceError::Kind::failed:
      return L10n::string("ocr.error.failed");
  }
  return {};
}

}  // namespace

// The text is copied into the message before it is moved into the member.
OCRServiceError::OCRServiceError(Kind kind, std::string text)
    : std::runtime_error(describe(kind, text)), kind_(kind), text_(std::move(text)) {}

}  // namespace palvex
