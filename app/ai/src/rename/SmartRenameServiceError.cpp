/*
 * Builds the errors for a reply of the wrong length and for one without a list, the latter with
 * both counts at zero.
 */
#include "palvex/ai/rename/SmartRenameServiceError.hpp"

namespace palvex {

SmartRenameServiceError SmartRenameServiceError::countMismatch(std::int64_t expected, std::int64_t received) {
  return {Case::countMismatch, expected, received,
          "The service returned " + std::to_string(received) + " names for " + std::to_string(expected) + " files."};
}

SmartRenameServiceError SmartRenameServiceError::unparseableResponse() {
  return {Case::unparseableResponse, 0, 0, "The service's reply did not contain a list of names."};
}

}  // namespace palvex
