/*
 * Picks the sentence that tells the user what is wrong with a typed file name; an empty name and
 * one of whitespace alone share a text.
 */
#include "palvex/core/l10n/FileNameProblemText.hpp"

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

std::string fileNameProblemText(const FileNameProblem& problem) {
  switch (problem.kind) {
    case FileNameProblem::Kind::empty:
    case FileNameProblem::Kind::onlyWhitespace:
      return L10n::string("fileName.problem.empty");
    case FileNameProblem::Kind::containsPathSeparator:
      return L10n::string("fileName.problem.slash");
    case FileNameProblem::Kind::containsControlCharacter:
      return L10n::string("fileName.problem.control");
    case FileNameProblem::Kind::reservedName:
      return L10n::string("fileName.problem.reserved");
    case FileNameProblem::Kind::tooLong:
      return L10n::string("fileName.problem.tooLong");
  }
  // Reached if kind holds a value outside the cases. Without a default above, compilers can warn
  // when a new kind is not handled.
  return L10n::string("fileName.problem.empty");
}

}  // namespace palvex
