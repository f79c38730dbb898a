#pragma once

// Turns the notice of an outcome into a toast: a short message that closes by
// itself, optionally with an Undo button.
//
// Rules:
// - One toast at a time. A new toast replaces the one on screen at once; the
//   replaced toast's timer is cancelled and can never close a newer toast.
// - The toast stays 6.0 s when it offers Undo; else 3.4 s with the error look
//   (partial and error notices); else 2.6 s when it has a detail line (an
//   empty one too); else 1.6 s.
// - Only a success notice offers Undo; a partial or error notice is shown
//   without it and its undo action is dropped, never called. The offer ends
//   with its toast (timer or replacement): the action is then dropped unrun.
// - Pressing Undo closes the toast at once and starts the action exactly
//   once, off the main thread (it may move files). Its outcome comes back to
//   the main thread: a "feedback.undone" toast when it returned, an error
//   toast "feedback.undoFailed %@" with the exception's message (and an error
//   record of the action log) when it threw.
// - Each toast shown is logged at debug level in the app category as
//   "Notice shown: " and its first line.
// - No exception leaves the presenter.
//
// Every member function runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/feedback/ToastDisplay.hpp"
#include "palvex/pipeline/ActionOutcome.hpp"
#include "palvex/pipeline/UndoAction.hpp"
#include "palvex/platform/Scheduler.hpp"

namespace palvex {

// Runs a job once, on some thread other than the main thread, without waiting
// for it. The job catches its own exceptions.
using UndoRunner = std::function<void(std::function<void()> job)>;

class ToastPresenter {
 public:
  // Without a runner the presenter starts undo actions on a worker thread of
  // its own, which the destructor joins (after the actions already started
  // and queued have run). `postToMain` brings their outcome back.
  ToastPresenter(std::shared_ptr<Scheduler> scheduler, std::shared_ptr<ToastDisplay> display, UndoRunner runUndo = {},
                 PostToMain postToMain = defaultPostToMain());
  ~ToastPresenter();
  ToastPresenter(const ToastPresenter&) = delete;
  ToastPresenter& operator=(const ToastPresenter&) = delete;

  // Shows the notice without Undo.
  void show(const ActionFeedback& feedback);
  // Shows the notice; a success notice with a non-null `undo` gets an Undo
  // button that runs it, any other is shown as by show(feedback).
  void show(const ActionFeedback& feedback, UndoAction undo);

 private:
  class Worker;

  void present(const ToastContent& content, UndoAction undo);
  void undoPressed(std::uint64_t generation);
  void expire(std::uint64_t generation);
  void showUndoFailure(const std::string& message);

  std::shared_ptr<Scheduler> scheduler_;
  std::shared_ptr<ToastDisplay> display_;
  PostToMain postToMain_;
  // Counts toasts; a timer or button press of an older toast finds a newer
  // number here and does nothing.
  std::uint64_t generation_ = 0;
  ScheduledCall dismissal_;
  // The undo action of the toast on screen, until pressed or expired.
  UndoAction pendingUndo_;
  // Work posted to the main thread holds a weak reference and does nothing
  // once the presenter is gone.
  std::shared_ptr<ToastPresenter*> self_;
  // Last, so that it is joined first: a running action may still post.
  std::unique_ptr<Worker> worker_;
  UndoRunner runUndo_;
};

}  // namespace palvex
