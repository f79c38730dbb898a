#include "palvex/pipeline/ProgressThrottle.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "palvex/support/Log.hpp"

namespace palvex {

struct ProgressThrottle::State {
  struct Count {
    std::int64_t completed;
    std::int64_t total;
  };
  // What is held and not delivered yet.
  struct Held {
    std::optional<Count> count;
    std::optional<double> fraction;
    // Whether the fraction was reported after the count: it then belongs to
    // the input after those counted, and goes to the panel after the count.
    bool fractionLast = false;
    bool empty() const { return !count && !fraction; }
  };

  std::shared_ptr<OperationProgressReporting> progress;
  UUID id;
  Post post;
  PostAfter postAfter;
  std::mutex mutex;
  Held held;
  bool timed = false;  // a timed delivery is scheduled

  // Takes what is held and hands it to the panel. Runs on the main thread;
  // nothing it throws leaves it.
  void deliver(bool wasTimed) noexcept {
    Held taken;
    {
      std::lock_guard lock(mutex);
      taken = std::exchange(held, Held{});
      if (wasTimed) timed = false;
    }
    if (taken.empty()) return;
    try {
      if (taken.fraction && !taken.fractionLast) progress->operationItemProgressed(id, *taken.fraction);
      if (taken.count) progress->operationProgressed(id, taken.count->completed, taken.count->total);
      if (taken.fraction && taken.fractionLast) progress->operationItemProgressed(id, *taken.fraction);
    } catch (const std::exception& error) {
      Log::action().error("Progress report failed", error);
    } catch (...) {
      Log::action().error("Progress report failed");
    }
  }

  // Holds a report (`change` updates `held` under the lock) and schedules a
  // timed delivery when none is.
  template <typename Change>
  static void hold(const std::shared_ptr<State>& state, Change change) {
    bool schedule = false;
    {
      std::lock_guard lock(state->mutex);
      change(state->held);
      schedule = !std::exchange(state->timed, true);
    }
    if (schedule) state->postAfter(interval, [state] { state->deliver(true); });
  }
};

ProgressThrottle::ProgressThrottle(std::shared_ptr<OperationProgressReporting> progress, UUID id, Post post,
                                   PostAfter postAfter)
    : state_(std::make_shared<State>()) {
  state_->progress = std::move(progress);
  state_->id = id;
  state_->post = std::move(post);
  state_->postAfter = std::move(postAfter);
}

void ProgressThrottle::progressed(std::int64_t completed, std::int64_t total) const {
  State::hold(state_, [&](State::Held& held) {
    held.count = State::Count{completed, total};
    held.fractionLast = false;
  });
}

void ProgressThrottle::itemProgressed(double fraction) const {
  State::hold(state_, [&](State::Held& held) {
    held.fraction = fraction;
    held.fractionLast = true;
  });
}

void ProgressThrottle::flush() const {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->held.empty()) return;
  }
  // The delivery takes what is newest when it runs, so that it cannot hand
  // over a state older than a timed delivery that ran before it.
  state_->post([state = state_] { state->deliver(false); });
}

}  // namespace palvex
