#include "palvex/core/l10n/ErrorText.hpp"

#include <cerrno>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/Error.hpp"

namespace palvex {

std::optional<std::string> fileProblemText(std::error_code code) {
  if (code.category() != std::generic_category() && code.category() != std::system_category()) return std::nullopt;
  switch (code.value()) {
    case EROFS:
      return L10n::string("file.problem.readOnly");
    case EACCES:
    case EPERM:
      return L10n::string("file.problem.permission");
    case ENOSPC:
    case EDQUOT:
      return L10n::string("file.problem.noSpace");
    case ENAMETOOLONG:
      return L10n::string("file.problem.nameTooLong");
    case EFBIG:
      return L10n::string("file.problem.tooLarge");
    case EIO:
      return L10n::string("file.problem.io");
    case ENOENT:
      return L10n::string("file.problem.gone");
    default:
      return std::nullopt;
  }
}

std::string userReasonOf(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    if (auto text = fileProblemText(system->code())) return std::move(*text);
  }
  return reasonOf(error);
}

}  // namespace palvex
