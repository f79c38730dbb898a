#pragma once

// Cancellation of blocking work. A request's work runs on its own thread and
// takes a std::stop_token; "check for cancellation" throws the one
// CancellationError type below. It is deliberately no relative of the errors
// that say a user dismissed a prompt: loops that sort errors tell a stopped
// task apart from every other failure by this type alone.

#include <stdexcept>
#include <stop_token>

namespace palvex {

// The work was stopped through its stop token.
class CancellationError : public std::runtime_error {
 public:
  CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

// Throws CancellationError when a stop has been requested; returns otherwise.
// Callable from any thread.
inline void checkCancellation(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CancellationError();
}

}  // namespace palvex
