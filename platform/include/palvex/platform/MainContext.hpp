#pragma once

// Handing work to the main thread, and GLib errors as exceptions.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include <glib.h>

#include "palvex/support/Error.hpp"

namespace palvex {

// Queues `work` to run once on the GLib default main context (the main thread
// of both programs) at its next iteration. It never runs inline, not even
// when called on the main thread or from a thread that could acquire the
// context. Callable from any thread. An exception thrown by `work` is caught
// and dropped.
void postToMainContext(std::function<void()> work);
// The same, no earlier than `delay` from now (on the monotonic clock).
void postToMainContextAfter(std::chrono::milliseconds delay, std::function<void()> work);

// A GError carried as an exception: its message, and in log records its
// domain's name and its code.
class GLibError : public std::runtime_error, public ReportableError {
 public:
  GLibError(std::string domain, int code, const std::string& message)
      : std::runtime_error(message), domain_(std::move(domain)), code_(code) {}
  // Copies domain, code and message; a null error gives an unknown error.
  explicit GLibError(const GError* error);

  std::string errorDomain() const override { return domain_; }
  std::int64_t errorCode() const override { return code_; }

 private:
  std::string domain_;
  int code_;
};

}  // namespace palvex
