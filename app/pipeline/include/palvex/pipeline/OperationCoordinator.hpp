#pragma once

// Turns each ActionRequest into one running operation and, whatever happens,
// into one ActionResult. For each request it finds the executor, waits for a
// free slot under that executor's concurrency limit, drives the progress
// panel, builds the execution context (for an executor that reads tools,
// once the tools have been looked for), screens the inputs (InputScreening:
// an input the executor does not take fails alone, and when none is left the
// executor does not run), lets the environment's gate refuse the request,
// runs the executor on the admitted inputs, shows the outcome's notice (a
// partial one when inputs were refused), records the use of the action and
// returns a result with the measured duration. No error leaves
// it: every way a request can end becomes a notice and a result. The
// context's workspace reveals only results outside the folders the request's
// selection was shown in (SelectionWorkspace).
//
// Threads: every submitted request runs on a worker thread of its own
// (std::jthread); the coordinator's bookkeeping is guarded by one mutex.
// Slots are counted per action identifier (two identifiers served by one
// executor kind each get their own); requests waiting for a slot of one
// identifier wait in first-in-first-out order, and a freed slot passes
// straight to the oldest of them. The wait for a slot cannot be interrupted:
// a request stopped while it waits keeps its place, takes its slot when its
// turn comes and then ends as cancelled before the gate is asked.
//
// The operations handed in (context, notice, gate, use) are called on the
// request's thread and move to the main thread themselves. The progress calls
// are posted to the main thread through `postToMain`: operationStarted and the
// waiting flag are waited for (until the request is stopped), the others are
// not, so the last progress of a request may reach the panel after its result.

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "palvex/core/catalogue/Invocation.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/pipeline/ActionOutcome.hpp"
#include "palvex/pipeline/ExecutionContext.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/ExecutorRegistry.hpp"
#include "palvex/pipeline/OperationProgressReporting.hpp"
#include "palvex/pipeline/ResultStoring.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

class OperationCoordinator {
 public:
  // Builds a fresh context for one request.
  using MakeContext = std::function<ExecutionContext()>;
  // Shows a notice. Like recordUse it should hand its work to the main thread
  // without waiting for it: the destructor, which runs on the main thread,
  // waits for requests that are still ending.
  using Present = std::function<void(const ActionFeedback&)>;
  // Lets the environment refuse a request before its executor runs; a
  // returned error is the refusal. It may ask the user, and ends such a
  // prompt when `stop` is requested.
  using Gate =
      std::function<std::optional<ExecutionError>(const ActionRequest&, const ExecutionContext&, std::stop_token)>;
  // Records that an action was used, with the request's parameter.
  using RecordUse = std::function<void(const ActionID&, const std::optional<InvocationParameter>&)>;
  // Queues work to run once on the main thread.
  using PostToMain = std::function<void(std::function<void()>)>;

  struct Options {
    Gate gate;                                             // none: no request is refused
    // Called on the request's thread before the context of a request whose
    // executor reads tools (ActionExecutor::readsTools) is built: returns once
    // the program's first look-up of its tools has ended, or its own bound has
    // passed; throws CancellationError when `stop` is requested meanwhile.
    // None: contexts are built at once.
    std::function<void(std::stop_token)> awaitTools;
    std::shared_ptr<OperationProgressReporting> progress;  // none: no progress is reported
    RecordUse recordUse;                                   // none: uses are not recorded
    // Where each result is written once its request has ended, before the
    // submitter's future holds it; a failed write is logged ("Failed to store
    // result", category ipc) and the result still reaches the future. None:
    // results are not written.
    std::shared_ptr<ResultStoring> results;
    // Default: the GLib default main context.
    PostToMain postToMain;
    // The wall clock durations are measured on.
    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
    // Told of each request as it is handed its thread (on the submitting
    // thread) and as it ends, once its result is out (on its own thread).
    // None: nobody is told.
    std::function<void()> requestStarted;
    std::function<void()> requestEnded;
  };

  OperationCoordinator(ExecutorRegistry executors, MakeContext makeContext, Present present, Options options);
  // No gate, no progress, no use records.
  OperationCoordinator(ExecutorRegistry executors, MakeContext makeContext, Present present);
  // Stops every request still in progress and waits for their threads. The
  // executors end at their next check for cancellation. A request that ends
  // as cancelled then stores no result: the program is ending, and its next
  // start finds the request claimed and unfinished and reports it as
  // interrupted (RequestInbox::settleInterrupted). Its future still gets the
  // result.
  ~OperationCoordinator();
  OperationCoordinator(const OperationCoordinator&) = delete;
  OperationCoordinator& operator=(const OperationCoordinator&) = delete;

  // Starts the request on a thread of its own and returns at once with the
  // future of its result, which always gets a value (never an exception). The
  // request can be stopped by its id until its result is ready; a second
  // submit of the same id takes that place. Any thread.
  std::shared_future<ActionResult> submit(ActionRequest request);

  // Stops the request in progress with this id; does nothing when there is
  // none (never submitted, or already ended). Any thread.
  void cancel(const UUID& requestID);

  // The body of a request's thread: runs the request to its end and returns
  // its result. Never throws. Blocks; call it on a thread other than the main
  // thread.
  ActionResult run(const ActionRequest& request, std::stop_token stop);

  // The actions of the requests in progress (waiting for a slot or running),
  // oldest first. Any thread.
  std::vector<ActionID> inProgress() const;

  // How many requests wait for a slot of this identifier. Any thread.
  std::size_t waitingCount(const ActionID& actionID) const;

 private:
  struct State;

  // `cancelled` is set when the request ends as cancelled.
  ActionResult run(const ActionRequest& request, std::stop_token stop, bool& cancelled);
  ActionResult runUnguarded(const ActionRequest& request, std::stop_token stop, bool& cancelled);
  double secondsSince(Date start) const;
  void storeResult(const ActionResult& result) const noexcept;

  ExecutorRegistry executors_;
  MakeContext makeContext_;
  Present present_;
  Options options_;
  std::unique_ptr<State> state_;
};

}  // namespace palvex
