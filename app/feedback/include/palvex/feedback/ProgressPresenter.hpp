#pragma once

// The progress panel's logic: which running operations it lists, what each
// row says and when the panel is up. The coordinator reports the life of each
// operation here; a ProgressPanelDisplay draws the result.
//
// Rules:
// - The panel comes up only once an operation has run for `revealDelay`, so
//   quick actions never flash a panel. At most one reveal is pending; later
//   starts do not push it back.
// - Operations waiting for the user in a prompt are not listed. When every
//   listed operation waits, the panel goes down (so it never covers a
//   prompt); an operation that resumes starts the delay again.
// - A reveal that was cancelled never shows, hides or refreshes anything,
//   even when its timer fires after a newer reveal was scheduled.
// - While the panel is up, every report redraws it; while it is down,
//   reports only update the entries.
// - Cancel only hands the operation's id to `onCancel`; the row stays until
//   the coordinator reports the operation finished.
// - Reports for ids without an entry are ignored. A repeated start of one id
//   adds a further entry; the other reports act on the first entry of that
//   id, and a finish removes every entry of it.
//
// Everything runs on the main thread (the scheduler's loop).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/feedback/ProgressPanelDisplay.hpp"
#include "palvex/pipeline/OperationProgressReporting.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

class ProgressPresenter final : public OperationProgressReporting {
 public:
  // How long an operation runs before the panel comes up.
  static constexpr std::chrono::milliseconds revealDelay{900};

  // One reported operation that has not finished.
  struct Entry {
    UUID id{};
    ActionID actionID{};
    std::int64_t itemCount = 0;
    // On the scheduler's clock: the start, or the moment it last stopped waiting.
    Scheduler::Clock::time_point startedAt{};
    std::optional<std::int64_t> completed{};  // items done, once reported
    std::optional<double> itemFraction{};     // 0 to 1, of the current item
    bool isWaiting = false;                   // a prompt of this operation is open
    std::string name{};                       // the action's own name, for actions the text table lacks
    std::string itemName{};                   // the name of the one input, when there is exactly one

    // Done so far, 0 to 1: (completed + item fraction) over the item count
    // (over 1 when the count is below 2), clamped, a NaN counting as 0; none
    // while neither completed nor an item fraction was reported.
    std::optional<double> fraction() const;
    // The action's own name when it has one (a script action's), else its
    // text ("action.<id>"); the bare id when that text is empty.
    std::string title() const;
    // The progress text: items, completed of items, percent of the item, or
    // both (the percentage rounded down). An operation on one named input
    // names it, with its percentage once that is known.
    std::string detail() const;
    ProgressRow row() const;

    bool operator==(const Entry&) const = default;
  };

  enum class State {
    idle,     // no panel, no reveal pending
    pending,  // a reveal is due
    shown,    // the panel is up
  };

  ProgressPresenter(std::shared_ptr<Scheduler> scheduler, std::shared_ptr<ProgressPanelDisplay> display);
  ~ProgressPresenter() override;
  ProgressPresenter(const ProgressPresenter&) = delete;
  ProgressPresenter& operator=(const ProgressPresenter&) = delete;

  void operationStarted(const UUID& id, const ActionID& actionID, std::int64_t itemCount,
                        const std::string& itemName) override;
  void operationWaiting(const UUID& id, bool isWaiting) override;
  // `total` is not used: an entry keeps the item count it started with.
  void operationProgressed(const UUID& id, std::int64_t completed, std::int64_t total) override;
  // Clamps the fraction to 0...1 (NaN: 0) and keeps it only when it does not
  // move back: within one item the bar never goes backwards.
  void operationItemProgressed(const UUID& id, double fraction) override;
  void operationFinished(const UUID& id) override;

  // Every unfinished operation, in the order they started.
  const std::vector<Entry>& entries() const { return entries_; }
  // The entries not waiting for the user: those the panel lists.
  std::vector<Entry> activeEntries() const;
  State state() const;

  // Called with an operation's id when its Cancel button is pressed; none:
  // the button does nothing.
  void setOnCancel(std::function<void(const UUID&)> onCancel) { onCancel_ = std::move(onCancel); }
  // Gives the name of an action that has one of its own (a script action's
  // name, which the text table cannot hold); empty for the others. Asked once
  // per operation, when it starts, on the thread that reports the start.
  void setActionNames(std::function<std::string(const ActionID&)> names) { actionNames_ = std::move(names); }

 private:
  struct Lifetime {};

  Entry* firstEntry(const UUID& id);
  std::vector<ProgressRow> activeRows() const;
  void revealOrRefresh();
  void revealDue(std::uint64_t reveal);
  void showPanel();
  void refresh();
  void hidePanel();
  void cancel(const UUID& id);

  std::shared_ptr<Scheduler> scheduler_;
  std::shared_ptr<ProgressPanelDisplay> display_;
  std::vector<Entry> entries_;
  std::function<void(const UUID&)> onCancel_;
  std::function<std::string(const ActionID&)> actionNames_;
  bool shown_ = false;
  ScheduledCall revealCall_;
  // The number of the pending reveal; a timer that fires with another number is stale.
  std::optional<std::uint64_t> pendingReveal_;
  std::uint64_t revealsScheduled_ = 0;
  // Callbacks handed out hold this weakly and do nothing once the presenter is gone.
  std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();
};

}  // namespace palvex
