/*
 * Runs work after a delay, either on GLib's default main context or on a clock that moves when a
 * caller advances it. Both forms return a ScheduledCall whose callback cancels the pending work.
 * The manual form keeps its clock, ids and entries in one shared State, which the cancel callbacks
 * reach through a weak pointer, so a handle may outlive its scheduler.
 */
#include "palvex/platform/Scheduler.hpp"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace palvex {

namespace {

gboolean runScheduledWork(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  try {
    (*work)();
  } catch (...) {
    // nothing may unwind through the main loop
  }
  return G_SOURCE_REMOVE;
}

void deleteScheduledWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

ScheduledCall MainContextScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> work) {
  // A negative delay becomes 0, and one too large for guint is capped instead of wrapping.
  const auto count = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, std::numeric_limits<guint>::max());
  GSource* source = g_timeout_source_new(static_cast<guint>(count));
  g_source_set_callback(source, &runScheduledWork, new std::function<void()>(std::move(work)),
                        &deleteScheduledWork);
  g_source_attach(source, g_main_context_default());
  // The handle keeps its own reference; destroying an already finished source is harmless.
  return ScheduledCall([source] {
    g_source_destroy(source);
    g_source_unref(source);
  });
}

std::shared_ptr<Scheduler> MainContextScheduler::shared() {
  static const std::shared_ptr<Scheduler> scheduler = std::make_shared<MainContextScheduler>();
  return scheduler;
}

ManualScheduler::ManualScheduler() : state_(std::make_shared<State>()) {}

ScheduledCall ManualScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> work) {
  const auto id = state_->nextID++;
  state_->entries.push_back(Entry{id, state_->now + std::max(delay, std::chrono::milliseconds(0)), std::move(work)});
  return ScheduledCall([weak = std::weak_ptr<State>(state_), id] {
    if (auto state = weak.lock()) {
      std::erase_if(state->entries, [id](const Entry& entry) { return entry.id == id; });
    }
  });
}

Scheduler::Clock::time_point ManualScheduler::now() const { return state_->now; }

// Work added by running work joins the same pass if it is due by the target: from 0, advancing 20
// ms runs an entry due at 10, and one it adds 5 ms later runs at 15, before the clock ends at 20.
void ManualScheduler::advance(std::chrono::milliseconds step) {
  const auto target = state_->now + step;
  for (;;) {
    auto next = std::min_element(state_->entries.begin(), state_->entries.end(), [](const Entry& a, const Entry& b) {
      // Entries with equal due times run in the order they were scheduled, since ids grow.
      return a.due != b.due ? a.due < b.due : a.id < b.id;
    });
    if (next == state_->entries.end() || next->due > target) break;
    auto work = std::move(next->work);
    state_->now = std::max(state_->now, next->due);
    // Erased before it runs, because the work may schedule or cancel entries and so invalidate the
    // iterator.
    state_->entries.erase(next);
    try {
      work();
    } catch (...) {
      // dropped, as on the main context
    }
  }
  state_->now = target;
}

std::size_t ManualScheduler::pendingCount() const { return state_->entries.size(); }

}  // namespace palvex
