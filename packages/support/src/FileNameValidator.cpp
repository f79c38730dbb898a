#include "palvex/support/FileNameValidator.hpp"

#include "palvex/support/Text.hpp"

namespace palvex::FileNameValidator {

namespace {

// Scalars below U+0080 are single bytes in UTF-8 and never occur inside a
// longer sequence, so these tests work byte by byte, on broken UTF-8 too.
bool isControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::optional<FileNameProblem> validate(std::string_view name) {
  if (name.empty()) return FileNameProblem::empty();
  // trimmed() removes exactly Zs, Zl, Zp, U+0009...U+000D and U+0085.
  if (trimmed(name).empty()) return FileNameProblem::onlyWhitespace();
  if (name.find('/') != std::string_view::npos) return FileNameProblem::containsPathSeparator();
  for (char c : name) {
    if (isControlByte(c)) return FileNameProblem::containsControlCharacter();
  }
  if (name == "." || name == "..") return FileNameProblem::reservedName();
  if (name.size() > maxBytes) return FileNameProblem::tooLong(name.size());
  return std::nullopt;
}

bool isValid(std::string_view name) { return !validate(name).has_value(); }

std::string sanitized(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (c == '/' || c == ':') {
      cleaned.push_back('-');
    } else if (!isControlByte(c)) {
      cleaned.push_back(c);
    }
  }
  cleaned = trimmed(cleaned);
  if (cleaned.size() <= maxBytes) return cleaned;

  // Keep whole characters only; one that would overflow is skipped and the
  // later ones are still tried.
  std::string fitted;
  for (std::string_view character : graphemes(cleaned)) {
    if (fitted.size() + character.size() <= maxBytes) fitted.append(character);
  }
  return fitted;
}

}  // namespace palvex::FileNameValidator
