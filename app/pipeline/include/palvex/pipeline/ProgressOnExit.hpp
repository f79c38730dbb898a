#pragma once

// Reports one item's progress ("completed of total") when the scope that
// handles the item ends, whichever way it ends: a success, a failure of the
// item or an exception that ends the request. A throwing progress callback is
// ignored, since a destructor must not throw.

#include <cstdint>

#include "palvex/pipeline/ExecutionContext.hpp"

namespace palvex {

class ProgressOnExit {
 public:
  ProgressOnExit(const ExecutionContext& context, std::int64_t completed, std::int64_t total)
      : context_(context), completed_(completed), total_(total) {}
  ~ProgressOnExit() {
    try {
      if (context_.reportProgress) context_.reportProgress(completed_, total_);
    } catch (...) {
    }
  }
  ProgressOnExit(const ProgressOnExit&) = delete;
  ProgressOnExit& operator=(const ProgressOnExit&) = delete;

 private:
  const ExecutionContext& context_;
  std::int64_t completed_;
  std::int64_t total_;
};

}  // namespace palvex
