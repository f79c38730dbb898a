/*
 * Turns the kind of a PDF failure and its details into a message looked up by key, which becomes
 * the what() text of the exception. The constructor builds that message once, while the error is
 * being made, and then stores the parts for handlers that need more than the text.
 */
#include "palvex/media/PDFServiceError.hpp"

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

namespace {

std::string describe(PDFServiceError::Kind kind, const FileURL& file, const std::string& text, std::int64_t page) {
  using Kind = PDFServiceError::Kind;
  switch (kind) {
    case Kind::unreadable:
      return L10n::format("pdf.error.unreadable %@", file.lastPathComponent());
    case Kind::encrypted:
      return L10n::format("pdf.error.encrypted %@", file.lastPathComponent());
    case Kind::empty:
      return L10n::format("pdf.error.empty %@", file.lastPathComponent());
    case Kind::invalidRange:
      return L10n::format("pdf.error.invalidRange %@", text);
    case Kind::renderFailed:
      // Page first, then name: the arguments follow the order of the key's placeholders. The page
      // number is shown exactly as given.
      return L10n::format("pdf.error.renderFailed %lld %@", page, file.lastPathComponent());
    case Kind::writeFailed:
      return L10n::format("pdf.error.writeFailed %@", file.lastPathComponent());
    case Kind::noImages:
      return L10n::string("pdf.error.noImages");
    case Kind::emptyImage:
      return L10n::format("image.error.empty %@", file.lastPathComponent());
  }
  return {};
}

}  // namespace

// The base class is initialized before the members, so describe() reads file and text before they
// are moved from.
PDFServiceError::PDFServiceError(Kind kind, FileURL file, std::string text, std::int64_t page)
    : std::runtime_error(describe(kind, file, text, page)),
      kind_(kind),
      file_(std::move(file)),
      text_(std::move(text)),
      page_(page) {}

}  // namespace palvex
