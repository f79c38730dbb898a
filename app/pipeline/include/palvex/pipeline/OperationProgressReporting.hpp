#pragma once

// Where the coordinator reports the requests it runs: the progress panel in
// the application. Every call arrives on the main thread.

#include <cstdint>
#include <string>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

class OperationProgressReporting {
 public:
  virtual ~OperationProgressReporting() = default;
  // A request took its slot and starts, with `itemCount` inputs; `itemName`
  // is the name of its one input when it has exactly one, else empty.
  virtual void operationStarted(const UUID& id, const ActionID& actionID, std::int64_t itemCount,
                                const std::string& itemName) = 0;
  // True while the request waits for the user in a prompt.
  virtual void operationWaiting(const UUID& id, bool isWaiting) = 0;
  // Inputs finished so far and their total.
  virtual void operationProgressed(const UUID& id, std::int64_t completed, std::int64_t total) = 0;
  // The fraction done of the current input.
  virtual void operationItemProgressed(const UUID& id, double fraction) = 0;
  // The request ended.
  virtual void operationFinished(const UUID& id) = 0;
};

}  // namespace palvex
