#include "palvex/pipeline/OperationCoordinator.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/InputScreening.hpp"
#include "palvex/pipeline/SelectionWorkspace.hpp"
#include "palvex/pipeline/WaitingConflictPrompt.hpp"
#include "palvex/pipeline/WaitingPanels.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

struct OperationCoordinator::State {
  // Each waiter has a condition of its own: a freed slot wakes only the
  // waiter it passes to, not every request waiting behind it.
  struct Waiter {
    bool granted = false;
    std::condition_variable passed;
  };
  struct Slots {
    int running = 0;
    std::deque<Waiter*> waiters;  // oldest first
  };
  struct Task {
    std::uint64_t serial = 0;
    std::stop_source stop;
    ActionID actionID;
    bool ran = false;  // its result is being stored: no longer in progress
  };

  mutable std::mutex mutex;
  std::map<ActionID, Slots> slots;
  std::map<UUID, Task> tasks;
  std::uint64_t nextSerial = 0;
  std::map<std::uint64_t, std::jthread> workers;
  std::vector<std::uint64_t> finishedWorkers;
  // Set as the coordinator goes away: what it stops then was interrupted.
  bool closing = false;

  // Takes a slot of `id`, waiting behind every earlier waiter while all
  // `limit` slots are taken. Not interruptible.
  void acquire(const ActionID& id, int limit) {
    std::unique_lock lock(mutex);
    auto& entry = slots[id];
    if (entry.waiters.empty() && entry.running < limit) {
      ++entry.running;
      return;
    }
    Waiter waiter;
    entry.waiters.push_back(&waiter);
    waiter.passed.wait(lock, [&] { return waiter.granted; });
  }

  // Passes the slot to the oldest waiter, or frees it. Handing it over
  // directly, rather than freeing it and letting the woken waiter try again,
  // keeps a request that arrives meanwhile from overtaking the queue.
  void release(const ActionID& id) {
    std::lock_guard lock(mutex);
    auto it = slots.find(id);
    if (it == slots.end()) return;
    auto& entry = it->second;
    if (!entry.waiters.empty()) {
      Waiter* next = entry.waiters.front();
      entry.waiters.pop_front();
      next->granted = true;
      next->passed.notify_one();
    } else if (--entry.running <= 0) {
      slots.erase(it);
    }
  }

  // Holds one slot for as long as it lives.
  class Lease {
   public:
    Lease(State& state, ActionID id, int limit) : state_(state), id_(std::move(id)) { state_.acquire(id_, limit); }
    ~Lease() { state_.release(id_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

   private:
    State& state_;
    ActionID id_;
  };
};

namespace {

void runReport(const std::function<void()>& work) noexcept {
  try {
    work();
  } catch (const std::exception& error) {
    Log::action().error("Progress report failed", error);
  } catch (...) {
    Log::action().error("Progress report failed");
  }
}

// Queues `work` on the main thread without waiting for it.
void postReport(const OperationCoordinator::PostToMain& post, std::function<void()> work) {
  post([work = std::move(work)] { runReport(work); });
}

// Queues `work` on the main thread and waits until it has run, or until the
// request is stopped: a stopped request never waits for the main thread.
void runReportAndWait(const OperationCoordinator::PostToMain& post, std::function<void()> work,
                      const std::stop_token& stop) {
  struct Done {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool value = false;
  };
  auto done = std::make_shared<Done>();
  post([work = std::move(work), done] {
    runReport(work);
    {
      std::lock_guard lock(done->mutex);
      done->value = true;
    }
    done->changed.notify_all();
  });
  std::unique_lock lock(done->mutex);
  done->changed.wait(lock, stop, [&] { return done->value; });
}

// `refused`: the inputs screened out before the executor ran, failed with
// their own reasons after the others.
ActionResult resultFailingEveryInput(const ActionRequest& request, const std::string& reason, double duration,
                                     const std::vector<ActionFailure>& refused = {}) {
  ActionResult result;
  result.requestID = request.id;
  for (const auto& url : request.inputURLs()) result.failures.push_back(ActionFailure{url, reason});
  result.failures.insert(result.failures.end(), refused.begin(), refused.end());
  result.duration = duration;
  return result;
}

}  // namespace

OperationCoordinator::OperationCoordinator(ExecutorRegistry executors, MakeContext makeContext, Present present,
                                           Options options)
    : executors_(std::move(executors)),
      makeContext_(std::move(makeContext)),
      present_(std::move(present)),
      options_(std::move(options)),
      state_(std::make_unique<State>()) {
  if (!options_.postToMain) options_.postToMain = postToMainContext;
  if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
}

OperationCoordinator::OperationCoordinator(ExecutorRegistry executors, MakeContext makeContext, Present present)
    : OperationCoordinator(std::move(executors), std::move(makeContext), std::move(present), Options()) {}

OperationCoordinator::~OperationCoordinator() {
  std::map<std::uint64_t, std::jthread> workers;
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    workers.swap(state_->workers);
  }
  for (auto& [serial, worker] : workers) worker.request_stop();
  workers.clear();  // joins; the threads still finish their bookkeeping under the mutex
}

std::shared_future<ActionResult> OperationCoordinator::submit(ActionRequest request) {
  auto promise = std::make_shared<std::promise<ActionResult>>();
  auto future = promise->get_future().share();
  const UUID id = request.id;
  const ActionID actionID = request.actionID;
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(state_->mutex);
    for (auto serial : state_->finishedWorkers) {
      if (auto it = state_->workers.find(serial); it != state_->workers.end()) {
        ended.push_back(std::move(it->second));
        state_->workers.erase(it);
      }
    }
    state_->finishedWorkers.clear();

    if (options_.requestStarted) options_.requestStarted();
    const auto serial = ++state_->nextSerial;
    auto [worker, inserted] = state_->workers.emplace(
        serial, std::jthread([this, request = std::move(request), serial, promise](std::stop_token stop) {
          bool cancelled = false;
          ActionResult result = run(request, stop, cancelled);
          bool interrupted = false;
          {
            // Out of inProgress before its result can be seen.
            std::lock_guard lock(state_->mutex);
            interrupted = cancelled && state_->closing;
            auto task = state_->tasks.find(request.id);
            if (task != state_->tasks.end() && task->second.serial == serial) task->second.ran = true;
          }
          if (interrupted) {
            // No result: the next start finds the request claimed and
            // unfinished, and reports it as interrupted.
            Log::action().info(request.actionID.rawValue() + " stopped as the program ends");
          } else {
            storeResult(result);
          }
          {
            // The entry goes before the result is handed out, so that once a
            // caller holds the result, cancelling its id does nothing. A later
            // submit of the same id owns the entry by then and keeps it.
            std::lock_guard lock(state_->mutex);
            auto task = state_->tasks.find(request.id);
            if (task != state_->tasks.end() && task->second.serial == serial) state_->tasks.erase(task);
            state_->finishedWorkers.push_back(serial);
          }
          promise->set_value(std::move(result));
          if (options_.requestEnded) options_.requestEnded();
        }));
    state_->tasks.insert_or_assign(id, State::Task{serial, worker->second.get_stop_source(), actionID});
  }
  return future;  // `ended` joins threads that have already returned
}

void OperationCoordinator::storeResult(const ActionResult& result) const noexcept {
  if (!options_.results) return;
  try {
    options_.results->store(result);
  } catch (const std::exception& error) {
    Log::ipc().error("Failed to store result", error);
  } catch (...) {
    Log::ipc().error("Failed to store result");
  }
}

void OperationCoordinator::cancel(const UUID& requestID) {
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->tasks.find(requestID); it != state_->tasks.end()) it->second.stop.request_stop();
}

std::vector<ActionID> OperationCoordinator::inProgress() const {
  std::lock_guard lock(state_->mutex);
  std::map<std::uint64_t, ActionID> bySerial;
  for (const auto& [id, task] : state_->tasks) {
    if (!task.ran) bySerial.emplace(task.serial, task.actionID);
  }
  std::vector<ActionID> actions;
  actions.reserve(bySerial.size());
  for (auto& [serial, action] : bySerial) actions.push_back(std::move(action));
  return actions;
}

std::size_t OperationCoordinator::waitingCount(const ActionID& actionID) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->slots.find(actionID);
  return it == state_->slots.end() ? 0 : it->second.waiters.size();
}

double OperationCoordinator::secondsSince(Date start) const {
  return std::chrono::duration<double>(options_.now() - start).count();
}

ActionResult OperationCoordinator::run(const ActionRequest& request, std::stop_token stop) {
  bool cancelled = false;
  return run(request, std::move(stop), cancelled);
}

ActionResult OperationCoordinator::run(const ActionRequest& request, std::stop_token stop, bool& cancelled) {
  // Nothing may leave a request's thread. The operations handed in do not
  // fail by contract; should one throw anyway, the request still ends with a
  // result and its slot is released on the way out.
  try {
    return runUnguarded(request, std::move(stop), cancelled);
  } catch (const std::exception& error) {
    Log::action().error(request.actionID.rawValue() + " failed", error);
    return resultFailingEveryInput(request, error.what(), 0);
  } catch (...) {
    Log::action().error(request.actionID.rawValue() + " failed with an unknown exception");
    return resultFailingEveryInput(request, "Unknown error", 0);
  }
}

ActionResult OperationCoordinator::runUnguarded(const ActionRequest& request, std::stop_token stop,
                                                bool& cancelled) {
  const ActionID& actionID = request.actionID;
  const auto& log = Log::action();

  auto executor = executors_[actionID];
  if (!executor) {
    log.warning("Unsupported action " + actionID.rawValue());
    const std::string text = ExecutionError::unsupportedAction(actionID).errorDescription();
    present_(ActionFeedback::error(text));
    ActionResult result;
    result.requestID = request.id;
    result.failures.push_back(ActionFailure{std::nullopt, text});
    return result;
  }

  State::Lease slot(*state_, actionID, executor->maxConcurrency());
  // Durations start here: the time spent waiting for the slot is not the
  // request's own.
  const Date start = options_.now();

  const auto& post = options_.postToMain;
  const auto progress = options_.progress;
  if (progress) {
    runReportAndWait(
        post,
        [progress, id = request.id, actionID, inputs = request.inputURLs()] {
          const std::string name = inputs.size() == 1 ? inputs.front().lastPathComponent() : std::string();
          progress->operationStarted(id, actionID, static_cast<std::int64_t>(inputs.size()), name);
        },
        stop);
  }

  // Every path from here closes the progress entry; the slot is released
  // when this function returns, after the result is built.
  auto finish = [&](ActionResult result) {
    if (progress) postReport(post, [progress, id = request.id] { progress->operationFinished(id); });
    return result;
  };
  auto cancelledResult = [&] {
    cancelled = true;
    log.info(actionID.rawValue() + " cancelled");
    present_(ActionFeedback::error(L10n::string("feedback.cancelled")));
    ActionResult result;
    result.requestID = request.id;
    result.duration = secondsSince(start);
    return finish(std::move(result));
  };

  std::optional<ScreenedRequest> screened;
  std::optional<ActionOutcome> outcome;
  std::optional<std::string> failure;
  try {
    if (options_.awaitTools && executor->readsTools()) options_.awaitTools(stop);
    ExecutionContext context = makeContext_();
    if (context.workspace) context.workspace = std::make_shared<SelectionWorkspace>(context.workspace, request.context);
    if (progress) {
      const UUID id = request.id;
      context.reportProgress = [post, progress, id](std::int64_t completed, std::int64_t total) {
        postReport(post, [progress, id, completed, total] { progress->operationProgressed(id, completed, total); });
      };
      context.reportItemProgress = [post, progress, id](double fraction) {
        postReport(post, [progress, id, fraction] { progress->operationItemProgressed(id, fraction); });
      };
      auto setWaiting = [post, progress, id, stop](bool isWaiting) {
        runReportAndWait(
            post, [progress, id, isWaiting] { progress->operationWaiting(id, isWaiting); }, stop);
      };
      if (context.panels) context.panels = std::make_shared<WaitingPanels>(context.panels, setWaiting);
      if (context.conflicts) context.conflicts = std::make_shared<WaitingConflictPrompt>(context.conflicts, setWaiting);
    }

    // A request stopped while it waited for its slot goes no further: the gate
    // may ask the user, and nobody should be asked about a request they have
    // already cancelled.
    if (stop.stop_requested()) return cancelledResult();

    // Inputs the executor does not take fail here, each alone, and the
    // executor runs on the others: it never has to tell a named pipe from a
    // file itself. The gate too sees only what will run.
    screened = screenInputs(request, executor->acceptedInputs());
    if (!screened->refused.empty()) {
      log.info(actionID.rawValue() + " refused " + std::to_string(screened->refused.size()) + " input(s)");
    }
    if (screened->nothingAdmitted()) {
      present_(ActionFeedback::error(screened->refused.front().reason));
      return finish(resultFailingEveryInput(screened->admitted, {}, secondsSince(start), screened->refused));
    }
    const ActionRequest& admitted = screened->admitted;

    if (options_.gate) {
      if (auto refusal = options_.gate(admitted, context, stop)) {
        log.info(actionID.rawValue() + " blocked: " + std::string(refusal->caseName()));
        const std::string text = refusal->errorDescription();
        // For an unconfigured AI service the gate has already told the user.
        if (refusal->errorCase() != ExecutionError::Case::aiNotConfigured) present_(ActionFeedback::error(text));
        return finish(resultFailingEveryInput(admitted, text, secondsSince(start), screened->refused));
      }
    }

    outcome = executor->execute(admitted, context, stop);
  } catch (const CancellationError&) {
    return cancelledResult();
  } catch (const ExecutionError& error) {
    log.error(actionID.rawValue() + " failed", error);
    failure = error.errorDescription();
  } catch (const std::exception& error) {
    log.error(actionID.rawValue() + " failed", error);
    failure = userReasonOf(error);
  } catch (...) {
    // Not every library throws std::exception; the request still ends, with
    // its notice and its progress entry closed.
    log.error(actionID.rawValue() + " failed with an exception of no known type");
    failure = L10n::string("error.unexpected");
  }
  if (failure) {
    present_(ActionFeedback::error(*failure));
    if (screened) {
      return finish(resultFailingEveryInput(screened->admitted, *failure, secondsSince(start), screened->refused));
    }
    return finish(resultFailingEveryInput(request, *failure, secondsSince(start)));
  }

  if (!screened->refused.empty()) {
    const ActionDefinition* definition = ActionRegistry::builtIn().find(actionID);
    addRefusals(*outcome, screened->refused, definition ? definition->nameKey : std::string());
  }
  ActionResult result = std::move(outcome->result);
  // Stored and handed out under the request's own id, whatever the executor
  // wrote there.
  result.requestID = request.id;
  result.duration = secondsSince(start);
  log.info(actionID.rawValue() + " done: " + std::to_string(result.succeeded.size()) + " ok, " +
           std::to_string(result.failures.size()) + " failed");
  if (outcome->feedback) present_(*outcome->feedback);
  if (!result.succeeded.empty() && options_.recordUse) options_.recordUse(actionID, request.parameter);
  return finish(std::move(result));
}

}  // namespace palvex
