/*
 * Keeps an entry for each started operation and turns those not waiting into rows for a display.
 * Reports change an entry and then call refresh(), which does nothing while the panel is hidden.
 * The panel appears only through a reveal scheduled revealDelay ahead, and is hidden once no
 * active entry is left, so an operation that ends before the reveal is due never opens it. Cancel
 * presses return through the handler given to the display and end in onCancel_.
 */
#include "palvex/feedback/ProgressPresenter.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

namespace {

// Fractions arrive from executors unchecked: anything outside 0...1 is pulled
// in, and a NaN would poison every later sum, so it counts as nothing done.
double clampFraction(double value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, 1.0);
}

}  // namespace

std::optional<double> ProgressPresenter::Entry::fraction() const {
  // No report yet means unknown, which is not the same as a known 0.
  if (!completed && !itemFraction) return std::nullopt;
  // With 2 of 4 items completed and the current one at 0.5, this gives 2.5 / 4 = 0.625.
  const double done = static_cast<double>(completed.value_or(0)) + itemFraction.value_or(0);
  // A count of 0 or 1 divides by 1, so an empty request cannot divide by zero.
  const double total = itemCount >= 2 ? static_cast<double>(itemCount) : 1.0;
  return clampFraction(done / total);
}

std::string ProgressPresenter::Entry::title() const {
  // The name stored at the start wins, then the looked-up text, then the raw identifier if that
  // text is empty.
  if (!name.empty()) return name;
  std::string text = L10n::string("action." + actionID.rawValue());
  return text.empty() ? actionID.rawValue() : text;
}

std::string ProgressPresenter::Entry::detail() const {
  if (itemCount == 1 && !itemName.empty()) {
    if (!itemFraction) return itemName;
    // Rounded down, so 0.996 reads 99 and 100 appears only for a full fraction.
    const auto percent = static_cast<long long>(std::floor(clampFraction(*itemFraction) * 100));
    return L10n::format("progress.itemPercent %@ %lld", itemName, percent);
  }
  if (!itemFraction) {
    // A completed count is only worded for two or more items; a single unnamed item keeps the
    // plain item count.
    if (itemCount >= 2 && completed) return L10n::format("progress.completed %lld %lld", *completed, itemCount);
    return L10n::format("progress.items %lld", itemCount);
  }
  const auto percent = static_cast<long long>(std::floor(clampFraction(*itemFraction) * 100));
  if (itemCount <= 1) return L10n::format("progress.percent %lld", percent);
  return L10n::format("progress.completedPercent %lld %lld %lld", completed.value_or(0), itemCount, percent);
}

ProgressRow ProgressPresenter::Entry::row() const { return ProgressRow{id, title(), detail(), fraction()}; }

ProgressPresenter::ProgressPresenter(std::shared_ptr<Scheduler> scheduler,
                                     std::shared_ptr<ProgressPanelDisplay> display)
    : scheduler_(std::move(scheduler)), display_(std::move(display)) {}

ProgressPresenter::~ProgressPresenter() = default;

void ProgressPresenter::operationStarted(const UUID& id, const ActionID& actionID, std::int64_t itemCount,
                                         const std::string& itemName) {
  entries_.push_back(Entry{.id = id,
                           .actionID = actionID,
                           .itemCount = itemCount,
                           .startedAt = scheduler_->now(),
                           .completed = std::nullopt,
                           .itemFraction = std::nullopt,
                           .isWaiting = false,
                           .name = actionNames_ ? actionNames_(actionID) : std::string(),
                           .itemName = itemName});
  revealOrRefresh();
}

void ProgressPresenter::operationWaiting(const UUID& id, bool isWaiting) {
  Entry* entry = firstEntry(id);
  // A repeated report stops here, so it cannot restart startedAt.
  if (!entry || entry->isWaiting == isWaiting) return;
  entry->isWaiting = isWaiting;
  if (isWaiting) {
    if (activeEntries().empty()) {
      // This also withdraws a reveal still pending, not just a visible panel.
      hidePanel();
    } else {
      refresh();
    }
  } else {
    // Time spent waiting does not count: the start moves to the moment the operation resumes.
    entry->startedAt = scheduler_->now();
    revealOrRefresh();
  }
}

void ProgressPresenter::operationProgressed(const UUID& id, std::int64_t completed, std::int64_t /*total*/) {
  Entry* entry = firstEntry(id);
  if (!entry) return;
  entry->completed = completed;
  // A new count means a new item: its fraction starts over.
  entry->itemFraction.reset();
  refresh();
}

void ProgressPresenter::operationItemProgressed(const UUID& id, double fraction) {
  Entry* entry = firstEntry(id);
  if (!entry) return;
  // Reports travel to the main thread separately and may arrive out of order;
  // keeping the largest keeps a late one from moving the bar back.
  const double value = clampFraction(fraction);
  // The comparison accepts equality so that a first report of 0 is stored, turning an unknown
  // fraction into a known one.
  if (value >= entry->itemFraction.value_or(0)) entry->itemFraction = value;
  refresh();
}

void ProgressPresenter::operationFinished(const UUID& id) {
  // Removes every entry with this id, whereas the reports above reach only the first; an unknown
  // id removes nothing.
  std::erase_if(entries_, [&id](const Entry& entry) { return entry.id == id; });
  if (activeEntries().empty()) {
    hidePanel();
  } else {
    refresh();
  }
}

std::vector<ProgressPresenter::Entry> ProgressPresenter::activeEntries() const {
  std::vector<Entry> active;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(active),
               [](const Entry& entry) { return !entry.isWaiting; });
  return active;
}

ProgressPresenter::State ProgressPresenter::state() const {
  if (shown_) return State::shown;
  return pendingReveal_ ? State::pending : State::idle;
}

// The pointer is good only until entries_ next gains or loses an element.
ProgressPresenter::Entry* ProgressPresenter::firstEntry(const UUID& id) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&id](const Entry& entry) { return entry.id == id; });
  return found == entries_.end() ? nullptr : &*found;
}

// Rows keep the order in which operations started, so one that resumes returns to its old place.
std::vector<ProgressRow> ProgressPresenter::activeRows() const {
  std::vector<ProgressRow> rows;
  for (const Entry& entry : entries_) {
    if (!entry.isWaiting) rows.push_back(entry.row());
  }
  return rows;
}

void ProgressPresenter::revealOrRefresh() {
  if (shown_) {
    refresh();
    return;
  }
  // An operation starting while a reveal is pending shares it, and may therefore be shown sooner
  // than revealDelay after its own start.
  if (pendingReveal_) return;
  // Each reveal gets a new number, by which revealDue() tells the current one from a cancelled
  // one.
  const std::uint64_t reveal = ++revealsScheduled_;
  pendingReveal_ = reveal;
  revealCall_ = scheduler_->schedule(revealDelay, [this, alive = std::weak_ptr<Lifetime>(lifetime_), reveal] {
    // The scheduled call may outlive the presenter, so lifetime_ is checked before any member is
    // touched.
    if (alive.expired()) return;
    revealDue(reveal);
  });
}

void ProgressPresenter::revealDue(std::uint64_t reveal) {
  // A cancelled reveal whose timer fires anyway (the scheduler could not
  // withdraw it in time) must not touch the panel or a newer pending reveal.
  if (pendingReveal_ != reveal) return;
  pendingReveal_.reset();
  if (!shown_ && !activeEntries().empty()) showPanel();
}

void ProgressPresenter::showPanel() {
  // Set before the display is called, so a report arriving during that call refreshes the panel
  // instead of scheduling another reveal.
  shown_ = true;
  display_->showPanel(activeRows(), [this, alive = std::weak_ptr<Lifetime>(lifetime_)](const UUID& id) {
    if (alive.expired()) return;
    cancel(id);
  });
}

void ProgressPresenter::refresh() {
  if (!shown_) return;
  display_->updatePanel(activeRows());
}

void ProgressPresenter::hidePanel() {
  // Done even when the panel is not shown: clearing the number makes a timer that still fires fail
  // the comparison in revealDue().
  revealCall_.cancel();
  pendingReveal_.reset();
  if (!shown_) return;
  shown_ = false;
  display_->hidePanel();
}

void ProgressPresenter::cancel(const UUID& id) {
  // A copy, so that the callback may replace itself while it runs.
  if (auto onCancel = onCancel_) onCancel(id);
}

}  // namespace palvex
