#pragma once

// Where the result of every request is written when the request has ended:
// the "results" folder of the request queue in the application, a recording
// double in tests. Nothing reads a stored result back.

#include "palvex/core/channel/RequestChannel.hpp"

namespace palvex {

class ResultStoring {
 public:
  virtual ~ResultStoring() = default;
  // Writes one result, replacing an older one of the same request. Called on
  // the request's thread; throws the folder or write error.
  virtual void store(const ActionResult& result) = 0;
};

}  // namespace palvex
