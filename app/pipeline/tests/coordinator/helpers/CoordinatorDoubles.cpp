/*
 * Lets a test steer code on other threads and read afterwards what happened there. Executors block
 * in pass() until the test calls open() with their name, while the test blocks in awaitArrivals()
 * until enough of them are there; both sides share one mutex and one condition variable. Progress
 * calls become lines of text in an EventLog, so one list holds the order of events across doubles.
 * The state behind these calls is guarded by mutexes, and readers get copies.
 */
#include "CoordinatorDoubles.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <thread>

namespace palvex::testing {

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    // The deadline is looked at only after a failed check, so a condition that already holds
    // succeeds even when the thread was held up for long.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

Date ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  now_ += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

bool Turnstile::pass(const std::string& name, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  arrivals_.push_back(name);
  changed_.notify_all();
  // Openings are kept, so a name opened before it arrives passes at once. The wait returns the
  // predicate's value, so a name that is open yields true even if a stop was requested as well;
  // with an empty stop token only open() ends it.
  return changed_.wait(lock, stop, [&] { return opened_.count(name) > 0; });
}

bool Turnstile::awaitArrivals(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Arrivals add up over the turnstile's life, so count is a total and repeated names count again.
  return changed_.wait_for(lock, patience, [&] { return arrivals_.size() >= count; });
}

void Turnstile::open(const std::string& name) {
  std::lock_guard lock(mutex_);
  opened_.insert(name);
  // Both kinds of waiter share changed_, so waking just one could wake the wrong one.
  changed_.notify_all();
}

std::vector<std::string> Turnstile::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

void EventLog::add(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<std::string> EventLog::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> EventLog::startingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (auto& event : events()) {
    if (event.starts_with(prefix)) matching.push_back(event);
  }
  return matching;
}

std::string labelOf(const ActionRequest& request) {
  const auto inputs = request.inputURLs();
  if (inputs.empty()) return "";
  const auto name = inputs.front().lastPathComponent();
  // Without a dot, find gives npos and substr keeps the whole name; "A.1" becomes "A".
  return name.substr(0, name.find('.'));
}

ActionOutcome succeedEveryInput(const ActionRequest& request) {
  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = request.inputURLs();
  outcome.feedback = ActionFeedback::success(
      "feedback.done", static_cast<std::int64_t>(outcome.result.succeeded.size()), labelOf(request));
  return outcome;
}

void ProgressLog::name(const UUID& id, const std::string& label) {
  std::lock_guard lock(mutex_);
  labels_[id] = label;
}

std::string ProgressLog::labelFor(const UUID& id) const {
  std::lock_guard lock(mutex_);
  auto it = labels_.find(id);
  return it == labels_.end() ? id.string() : it->second;
}

void ProgressLog::operationStarted(const UUID& id, const ActionID& actionID, std::int64_t itemCount,
                                   const std::string& itemName) {
  log_.add(fmt::format("started {} {} {}{}", labelFor(id), actionID.rawValue(), itemCount,
                       itemName.empty() ? std::string() : " " + itemName));
}
void ProgressLog::operationWaiting(const UUID& id, bool isWaiting) {
  log_.add(fmt::format("waiting {} {}", labelFor(id), isWaiting));
}
void ProgressLog::operationProgressed(const UUID& id, std::int64_t completed, std::int64_t total) {
  log_.add(fmt::format("progressed {} {}/{}", labelFor(id), completed, total));
}
void ProgressLog::operationItemProgressed(const UUID& id, double fraction) {
  log_.add(fmt::format("item {} {}", labelFor(id), fraction));
}
void ProgressLog::operationFinished(const UUID& id) { log_.add(fmt::format("finished {}", labelFor(id))); }

void RecordingResults::store(const ActionResult& result) {
  // Thrown before anything is kept, so a failed write leaves no trace in stored().
  if (failing) throw std::runtime_error("disk full");
  std::lock_guard lock(mutex_);
  stored_.push_back(result);
}

std::vector<ActionResult> RecordingResults::stored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

}  // namespace palvex::testing
