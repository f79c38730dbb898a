#pragma once

// What the rename window and the AI settings show for a failed request: an
// AIError becomes the SmartRenameError of the same meaning (notConfigured,
// unauthorized; network and timeout as serviceUnreachable; server,
// rateLimited and invalidResponse as serviceFailed carrying the AIError's own
// text); any other error is handed back unchanged. Any thread.

#include <exception>

namespace palvex {

std::exception_ptr userFacing(std::exception_ptr error);

}  // namespace palvex
