/*
 * Judges a typed file name against a folder on two levels. A blank name has no problem to report
 * yet can't be confirmed, so a prompt can stay quiet over an empty field and still refuse it.
 */
#include "palvex/windows/newfile/NewFileName.hpp"

#include "palvex/core/l10n/FileNameProblemText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::NewFileName {

std::optional<std::string> problem(std::string_view name, const std::filesystem::path& folder) {
  const std::string bare = trimmed(name);
  if (bare.empty()) return std::nullopt;
  // Runs before the folder is asked, so a name with a slash never becomes a path into another
  // folder.
  if (const auto invalid = FileNameValidator::validate(bare)) return fileNameProblemText(*invalid);
  // A dangling link is an item too, and the name is taken.
  if (pathExists(folder / bare)) return L10n::format("error.destinationExists %@", bare);
  return std::nullopt;
}

std::optional<std::string> confirmable(std::string_view name, const std::filesystem::path& folder) {
  std::string bare = trimmed(name);
  // The blank test can't be left to problem(), which reports nothing for a blank name.
  if (bare.empty() || problem(bare, folder)) return std::nullopt;
  return bare;
}

}  // namespace palvex::NewFileName
