#pragma once

// The user's text for what is wrong with a file name.

#include <string>

#include "palvex/support/FileNameValidator.hpp"

namespace palvex {

// "fileName.problem.empty" (also for a name of white space only), ".slash",
// ".control", ".reserved" or ".tooLong" (the byte count is not shown).
std::string fileNameProblemText(const FileNameProblem& problem);

}  // namespace palvex
