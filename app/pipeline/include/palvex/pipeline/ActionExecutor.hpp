#pragma once

// The contract between the operation coordinator and the executors. An
// executor carries out the requests of one action identifier: a small value
// of its identifier and the few fixed settings or hooks the registry gave it,
// keeping no state from one request to the next. One instance serves every
// request of its identifier, several at once up to its limit, so execute()
// never relies on being the only run in progress.

#include <stop_token>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/pipeline/ActionOutcome.hpp"
#include "palvex/pipeline/ExecutionContext.hpp"
#include "palvex/pipeline/InputScreening.hpp"

namespace palvex {

class ActionExecutor {
 public:
  // The limit of an executor that does not state its own.
  static constexpr int defaultMaxConcurrency = 4;

  virtual ~ActionExecutor() = default;

  // The identifier this executor serves; the registry files it under it.
  virtual ActionID actionID() const = 0;
  // How many requests of this executor's identifier may run at the same time;
  // at least 1.
  virtual int maxConcurrency() const { return defaultMaxConcurrency; }
  // What the inputs of a request may be. The coordinator refuses every other
  // input before execute() runs, so execute() sees only these; regular files
  // unless the executor takes more.
  virtual AcceptedInputs acceptedInputs() const { return AcceptedInputs::regularFiles; }
  // Whether execute() goes by the context's installed tools. The coordinator
  // builds such a request's context only once the program has looked for its
  // tools (OperationCoordinator::Options::awaitTools), so that a request
  // handed over as the program starts is not refused for a tool the computer
  // has. False unless the executor says so.
  virtual bool readsTools() const { return false; }
  // Carries out one request on the request's own thread (never the main
  // thread). Checks `stop` before each input and throws CancellationError
  // when the request was stopped; a prompt the user dismissed ends the request
  // with ExecutionError::cancelled(). A failed input becomes an ActionFailure
  // of the result and does not end the request; other failures of the request
  // as a whole throw, as a rule an ExecutionError.
  virtual ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                                std::stop_token stop) const = 0;
};

}  // namespace palvex
