#pragma once

// Doubles for coordinator tests. Nothing here sleeps: executors wait at a
// turnstile that the test opens, and the test waits for what it needs to see
// (a bounded wait that fails the test instead of hanging it).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/OperationProgressReporting.hpp"
#include "palvex/pipeline/ResultStoring.hpp"
#include "palvex/support/Date.hpp"

namespace palvex::testing {

// How long a test waits for something that should happen at once before it
// calls it a failure. Only a guard against hanging; nothing is timed by it.
inline constexpr std::chrono::seconds patience{10};

// Waits until `condition` holds; false when it did not within `patience`.
bool eventually(const std::function<bool()>& condition);

// A wall clock moved by hand; safe from any thread.
class ManualClock {
 public:
  Date now() const;
  void advance(double seconds);

 private:
  mutable std::mutex mutex_;
  Date now_ = Date(std::chrono::seconds(1'800'000'000));
};

// Where executors stop until the test lets them through, one name at a time.
class Turnstile {
 public:
  // Records that `name` arrived and blocks until it is opened for that name
  // (true) or `stop` is requested (false).
  bool pass(const std::string& name, std::stop_token stop);
  // Waits until `count` names have arrived in all; false when they did not.
  bool awaitArrivals(std::size_t count);
  void open(const std::string& name);
  std::vector<std::string> arrivals() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<std::string> arrivals_;
  std::set<std::string> opened_;
};

// A log of what happened, in order, shared by the doubles of one test.
class EventLog {
 public:
  void add(std::string event);
  std::vector<std::string> events() const;
  // The events that begin with `prefix`.
  std::vector<std::string> startingWith(const std::string& prefix) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// The label a test gives a request: the name of its first input up to the first dot.
std::string labelOf(const ActionRequest& request);

// An executor whose work is a function of the test's.
class ScriptedExecutor final : public ActionExecutor {
 public:
  using Work = std::function<ActionOutcome(const ActionRequest&, const ExecutionContext&, std::stop_token)>;

  ScriptedExecutor(ActionID id, std::optional<int> limit, Work work)
      : id_(std::move(id)), limit_(limit), work_(std::move(work)) {}

  // What the executor takes; regular files, as for every executor that says nothing.
  AcceptedInputs accepted = AcceptedInputs::regularFiles;

  ActionID actionID() const override { return id_; }
  int maxConcurrency() const override { return limit_ ? *limit_ : ActionExecutor::maxConcurrency(); }
  AcceptedInputs acceptedInputs() const override { return accepted; }
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override {
    return work_(request, context, std::move(stop));
  }

 private:
  ActionID id_;
  std::optional<int> limit_;
  Work work_;
};

// Every input succeeded; a success notice whose detail is the request's label.
ActionOutcome succeedEveryInput(const ActionRequest& request);

// Records every progress call as text, e.g. "started A test.slow 2", or
// "started A test.slow 1 A.1" with the name of a request's one input.
class ProgressLog final : public OperationProgressReporting {
 public:
  explicit ProgressLog(EventLog& log) : log_(log) {}
  void operationStarted(const UUID& id, const ActionID& actionID, std::int64_t itemCount,
                        const std::string& itemName) override;
  void operationWaiting(const UUID& id, bool isWaiting) override;
  void operationProgressed(const UUID& id, std::int64_t completed, std::int64_t total) override;
  void operationItemProgressed(const UUID& id, double fraction) override;
  void operationFinished(const UUID& id) override;

  // Names requests in the log by label instead of id.
  void name(const UUID& id, const std::string& label);

 private:
  std::string labelFor(const UUID& id) const;
  EventLog& log_;
  mutable std::mutex mutex_;
  std::map<UUID, std::string> labels_;
};

// Keeps every stored result; fails every write while `failing` is set.
class RecordingResults final : public ResultStoring {
 public:
  std::atomic<bool> failing{false};
  void store(const ActionResult& result) override;
  std::vector<ActionResult> stored() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ActionResult> stored_;
};

}  // namespace palvex::testing
