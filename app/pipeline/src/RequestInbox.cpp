#include "palvex/pipeline/RequestInbox.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/OperationCoordinator.hpp"
#include "palvex/platform/DistributedNotifications.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

struct RequestInbox::State {
  RequestQueue queue;
  Handler handler;
  Options options;

  // Held for a whole pass, so that passes never overlap.
  std::mutex passMutex;

  // Wake-ups for the inbox's own thread, oldest first; none stands for a drain.
  std::mutex wakeMutex;
  std::condition_variable_any wakeChanged;
  std::deque<std::optional<UUID>> wakeUps;
  bool passing = false;
  mutable std::mutex lastMutex;
  std::optional<UUID> lastRequestID;
  // Guarded by passMutex.
  bool held = false;
  std::vector<UUID> namedWhileHeld;  // handled first on release
  std::optional<Date> lastPurge;
  // The requests this run claimed, newest last, so that a URL arriving after
  // a pass took its request is told from one whose request never came. A
  // run's requests come at a person's pace; the oldest are forgotten past
  // the limit.
  static constexpr std::size_t claimedMemory = 4096;
  std::unordered_set<UUID> claimedIDs;
  std::deque<UUID> claimedOrder;

  void rememberClaim(const UUID& id) {
    if (!claimedIDs.insert(id).second) return;
    claimedOrder.push_back(id);
    if (claimedOrder.size() > claimedMemory) {
      claimedIDs.erase(claimedOrder.front());
      claimedOrder.pop_front();
    }
  }

  State(const FileURL& container, Handler handler, Options options)
      : queue(container), handler(std::move(handler)), options(std::move(options)), held(this->options.startsHeld) {}

  // Claims the file `fileID` and, when this call won it, adds the request to
  // `claimed` under the file's identifier. Called with passMutex held.
  void claim(const UUID& fileID, ActionRequest request, std::vector<ActionRequest>& claimed) {
    if (!queue.claim(fileID)) return;
    if (request.id != fileID) {
      // The name is what the extension announced and what was just claimed;
      // the inner id is only what the file says of itself.
      Log::ipc().warning("Request file " + fileID.string() + " holds the id " + request.id.string() + "; it runs as " +
                         fileID.string());
      request.id = fileID;
    }
    rememberClaim(fileID);
    {
      std::lock_guard lock(lastMutex);
      lastRequestID = fileID;
    }
    Log::action().info([&] {
      return "Executing " + request.actionID.rawValue() + " (" + std::to_string(request.inputURLs().size()) +
             " items)";
    });
    claimed.push_back(std::move(request));
  }

  // Claims every waiting request, oldest first. Called with passMutex held.
  void pass(std::vector<ActionRequest>& claimed) {
    if (held) return;
    for (auto& entry : queue.queued(options.now(), options.oversized)) {
      claim(entry.fileID, std::move(entry.request), claimed);
    }
  }

  // Purges when the last purge is a minute old. It lists and examines every
  // kept request and result, so it runs after the pass's requests have
  // started, never between a click and its request.
  void purgeWhenDue() noexcept {
    try {
      std::lock_guard lock(passMutex);
      if (held) return;
      const Date now = options.now();
      // A clock set back counts as a minute gone.
      if (!lastPurge || now - *lastPurge >= purgeInterval || now < *lastPurge) {
        queue.purge(purgeAge, now);
        lastPurge = now;
      }
    } catch (...) {
      // Only a failed lock or allocation gets here; the next pass purges.
    }
  }

  // Hands the claimed requests to the handler in the order they were
  // claimed, with no lock held, so a handler may wake the inbox again.
  void start(const std::vector<ActionRequest>& claimed) noexcept {
    for (const auto& request : claimed) {
      try {
        handler(request);
      } catch (const std::exception& error) {
        Log::action().error("Starting " + request.actionID.rawValue() + " failed", error);
      } catch (...) {
        Log::action().error("Starting " + request.actionID.rawValue() + " failed");
      }
    }
  }

  void handle(const UUID& requestID) noexcept {
    std::vector<ActionRequest> claimed;
    try {
      std::lock_guard lock(passMutex);
      if (held) {
        namedWhileHeld.push_back(requestID);
        return;
      }
      if (auto request = queue.load(requestID, options.now(), options.oversized)) {
        claim(requestID, std::move(*request), claimed);
      } else if (claimedIDs.contains(requestID)) {
        // A pass took it before its URL came: the usual order in a burst.
        Log::ipc().debug([&] { return "Request " + requestID.string() + " already claimed"; });
      } else {
        Log::ipc().warning("Request " + requestID.string() + " missing or expired");
      }
      pass(claimed);
    } catch (...) {
      // Only a failed allocation gets here; what was claimed still starts.
    }
    start(claimed);
    purgeWhenDue();
  }

  void drain() noexcept {
    std::vector<ActionRequest> claimed;
    try {
      std::lock_guard lock(passMutex);
      pass(claimed);
    } catch (...) {
      // Only a failed allocation gets here; what was claimed still starts.
    }
    start(claimed);
    purgeWhenDue();
  }

  // Queues a wake-up for the inbox's thread. A drain already waiting covers
  // another one.
  void wake(std::optional<UUID> requestID) {
    {
      std::lock_guard lock(wakeMutex);
      if (requestID || wakeUps.empty() || wakeUps.back()) wakeUps.push_back(requestID);
    }
    wakeChanged.notify_all();
  }

  // The body of the inbox's thread: one pass per wake-up until stopped.
  void work(std::stop_token stop) noexcept {
    try {
      std::unique_lock lock(wakeMutex);
      for (;;) {
        if (!wakeChanged.wait(lock, stop, [&] { return !wakeUps.empty(); })) return;
        const std::optional<UUID> next = wakeUps.front();
        wakeUps.pop_front();
        passing = true;
        lock.unlock();
        if (next) {
          handle(*next);
        } else {
          drain();
        }
        lock.lock();
        passing = false;
        wakeChanged.notify_all();
      }
    } catch (...) {
      // Only a failed lock gets here; the next start drains the queue.
    }
  }
};

RequestInbox::RequestInbox(const FileURL& container, Handler handler, Options options)
    : state_(std::make_shared<State>(container, std::move(handler), std::move(options))) {
  if (!state_->options.now) state_->options.now = [] { return std::chrono::system_clock::now(); };
  if (!state_->options.postToMain) state_->options.postToMain = postToMainContext;
  if (state_->options.passes == Passes::onOwnThread) {
    worker_ = std::jthread([state = state_](std::stop_token stop) { state->work(std::move(stop)); });
  }
}

RequestInbox::RequestInbox(const FileURL& container, Handler handler)
    : RequestInbox(container, std::move(handler), Options()) {}

RequestInbox::~RequestInbox() = default;

RequestInbox::Handler RequestInbox::submittingTo(OperationCoordinator& coordinator) {
  return [&coordinator](const ActionRequest& request) { coordinator.submit(request); };
}

void RequestInbox::handle(const UUID& requestID) {
  if (worker_.joinable()) {
    state_->wake(requestID);
  } else {
    state_->handle(requestID);
  }
}

bool RequestInbox::handle(std::string_view url) {
  const auto requestID = IPCContracts::requestID(url);
  if (!requestID) return false;
  handle(*requestID);
  return true;
}

void RequestInbox::drain() {
  if (worker_.joinable()) {
    state_->wake(std::nullopt);
  } else {
    state_->drain();
  }
}

void RequestInbox::waitForPasses() {
  if (!worker_.joinable()) return;
  std::unique_lock lock(state_->wakeMutex);
  state_->wakeChanged.wait(lock, [&] { return state_->wakeUps.empty() && !state_->passing; });
}

void RequestInbox::release() {
  std::vector<UUID> named;
  {
    std::lock_guard lock(state_->passMutex);
    state_->held = false;
    named.swap(state_->namedWhileHeld);
  }
  // Requests named by URLs first, as if each had come now.
  for (const UUID& id : named) state_->handle(id);
  state_->drain();
}

std::vector<ActionRequest> RequestInbox::settleInterrupted() {
  std::vector<ActionRequest> interrupted;
  try {
    for (auto& entry : state_->queue.unfinished()) {
      ActionResult result;
      result.requestID = entry.fileID;
      result.failures.push_back(ActionFailure{std::nullopt, L10n::string("error.interrupted")});
      try {
        state_->queue.store(result);
      } catch (const std::exception& error) {
        // Reported now all the same; the next start reports it again.
        Log::action().error("Cannot store the result of an interrupted request", error);
      }
      Log::action().warning("Request " + entry.fileID.string() + " (" + entry.request.actionID.rawValue() +
                            ") was interrupted");
      entry.request.id = entry.fileID;
      interrupted.push_back(std::move(entry.request));
    }
  } catch (...) {
    // Only a failed allocation gets here; what was settled is reported.
  }
  return interrupted;
}

void RequestInbox::observeRequestPosted() {
  if (observer_) return;
  // The drain runs on a later turn, not inside the bus callback; a drain
  // queued while the inbox goes away finds nothing to run.
  std::weak_ptr<State> weak = state_;
  observer_ = std::make_unique<DistributedNotificationObserver>(
      std::string(IPCContracts::requestPostedNotification), [weak] {
        auto state = weak.lock();
        if (!state) return;
        state->options.postToMain([weak] {
          auto state = weak.lock();
          if (!state) return;
          if (state->options.passes == Passes::onOwnThread) {
            state->wake(std::nullopt);
          } else {
            state->drain();
          }
        });
      });
}

std::optional<UUID> RequestInbox::lastRequestID() const {
  std::lock_guard lock(state_->lastMutex);
  return state_->lastRequestID;
}

const RequestQueue& RequestInbox::queue() const { return state_->queue; }

}  // namespace palvex
