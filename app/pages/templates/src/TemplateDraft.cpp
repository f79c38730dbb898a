#include "palvex/pages/templates/TemplateDraft.hpp"

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/FileNameValidator.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

std::string TemplateDraft::resolvedName() const { return name.empty() ? L10n::string("newFile.defaultName") : name; }

std::string TemplateDraft::resolvedExtension() const { return fileExtension.empty() ? "txt" : fileExtension; }

std::string TemplateDraft::storedExtension() const {
  std::string extension = trimmed(resolvedExtension());
  const auto first = extension.find_first_not_of('.');
  if (first == std::string::npos) return {};
  const auto last = extension.find_last_not_of('.');
  return extension.substr(first, last - first + 1);
}

std::optional<std::string> TemplateDraft::problem() const {
  const std::string extension = storedExtension();
  if (extension.empty()) return std::nullopt;
  // New files are named "<default name>.<extension>" before the user renames
  // them, so the extension must make that a name the folder can hold.
  if (FileNameValidator::validate(L10n::string("newFile.defaultName") + "." + extension)) {
    return L10n::format("templateSheet.extension.invalid %@", singleLineDisplayText(fileExtension, 40));
  }
  return std::nullopt;
}

}  // namespace palvex
