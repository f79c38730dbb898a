/*
 * Turns an AIError into the SmartRenameError a user is shown, and hands back other errors as they
 * came.
 */
#include "palvex/services/ai/UserFacingError.hpp"

#include "palvex/services/ai/AIError.hpp"
#include "palvex/services/ai/SmartRenameError.hpp"

namespace palvex {

std::exception_ptr userFacing(std::exception_ptr error) {
  // Rethrowing a null pointer is undefined, so it is returned first.
  if (!error) return error;
  try {
    // An exception_ptr does not reveal its type; throwing it again lets the handlers select by it.
    std::rethrow_exception(error);
  } catch (const AIError& aiError) {
    switch (aiError.errorCase()) {
      case AIError::Case::notConfigured:
        return std::make_exception_ptr(SmartRenameError::notConfigured());
      case AIError::Case::unauthorized:
        return std::make_exception_ptr(SmartRenameError::unauthorized());
      case AIError::Case::invalidKey:
        return std::make_exception_ptr(SmartRenameError::invalidKey());
      case AIError::Case::network:
      case AIError::Case::timeout:
        return std::make_exception_ptr(SmartRenameError::serviceUnreachable());
      // These keep the AIError text as the detail, so a rate limit still reads as one.
      case AIError::Case::server:
      case AIError::Case::rateLimited:
      case AIError::Case::invalidResponse:
        return std::make_exception_ptr(SmartRenameError::serviceFailed(aiError.what()));
    }
  } catch (...) {
  }
  return error;
}

}  // namespace palvex
