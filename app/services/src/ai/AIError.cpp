/*
 * Builds the errors that the AI providers and their HTTP layer throw. Each factory fixes a case
 * and passes it to the constructor, which composes the full what() text once and keeps the case,
 * status and raw message beside it. userFacing later picks a rename error by the case.
 */
#include "palvex/services/ai/AIError.hpp"

#include <utility>

namespace palvex {

namespace {

std::string textFor(AIError::Case errorCase, int status, const std::string& message) {
  using Case = AIError::Case;
  switch (errorCase) {
    case Case::network:
      return "Network error: " + message;
    // Both the status and the service's own message are shown: 500 with "busy" ends in "(500):
    // busy".
    case Case::server:
      return "The service returned an error (" + std::to_string(status) + "): " + message;
    case Case::notConfigured:
      return "The smart service isn't configured.";
    case Case::unauthorized:
      return "The API key was rejected.";
    case Case::rateLimited:
      return "The service is rate limiting requests. Try again in a moment.";
    case Case::invalidResponse:
      return "The service returned an unexpected response.";
    case Case::timeout:
      return "The service did not respond in time.";
    case Case::invalidKey:
      return "The API key holds a line break or another character that cannot be sent.";
  }
  // Reached only by a value outside the enum, since the switch returns for each case it lists.
  return {};
}

}  // namespace

// The base class is initialized first, so textFor reads the message before it is moved into
// message_.
AIError::AIError(Case errorCase, int status, std::string message)
    : std::runtime_error(textFor(errorCase, status, message)),
      case_(errorCase),
      status_(status),
      message_(std::move(message)) {}

AIError AIError::network(std::string message) { return {Case::network, 0, std::move(message)}; }
// The one factory that takes a status; the others store 0.
AIError AIError::server(int status, std::string message) { return {Case::server, status, std::move(message)}; }
AIError AIError::notConfigured() { return {Case::notConfigured, 0, {}}; }
AIError AIError::unauthorized() { return {Case::unauthorized, 0, {}}; }
AIError AIError::rateLimited() { return {Case::rateLimited, 0, {}}; }
AIError AIError::invalidResponse() { return {Case::invalidResponse, 0, {}}; }
AIError AIError::timeout() { return {Case::timeout, 0, {}}; }
AIError AIError::invalidKey() { return {Case::invalidKey, 0, {}}; }

std::string AIError::errorDomain() const { return "com.tomsel.palvex.ai"; }

// Derived from the enumerator's value, 0 giving 1, so reordering the cases changes the codes.
std::int64_t AIError::errorCode() const { return static_cast<std::int64_t>(case_) + 1; }

}  // namespace palvex
