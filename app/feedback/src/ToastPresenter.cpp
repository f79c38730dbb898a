#include "palvex/feedback/ToastPresenter.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

using namespace std::chrono_literals;

std::chrono::milliseconds displayTime(const ToastContent& content, bool offersUndo) {
  if (offersUndo) return 6000ms;
  if (content.isError) return 3400ms;
  if (content.detail) return 2600ms;
  return 1600ms;
}

ToastContent contentOf(const ActionFeedback& feedback) {
  return {feedback.mainLine(), feedback.detailLine(), std::string(feedback.symbol()), feedback.isError()};
}

}  // namespace

// One thread that runs undo actions in the order they were pressed, started
// by the first. Undo actions move files, so running them one after another
// keeps two of them from working on the same items at once.
class ToastPresenter::Worker {
 public:
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Main thread. Throws std::system_error when the thread cannot be started;
  // the job is then not queued, so it cannot run later behind the caller's back.
  void run(std::function<void()> job) {
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // A stop lets the jobs already queued run first: the user pressed Undo.
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        Log::action().error("An undo job failed with an unknown exception");
      }
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

ToastPresenter::ToastPresenter(std::shared_ptr<Scheduler> scheduler, std::shared_ptr<ToastDisplay> display,
                               UndoRunner runUndo, PostToMain postToMain)
    : scheduler_(std::move(scheduler)),
      display_(std::move(display)),
      postToMain_(std::move(postToMain)),
      self_(std::make_shared<ToastPresenter*>(this)),
      runUndo_(std::move(runUndo)) {
  if (!runUndo_) {
    worker_ = std::make_unique<Worker>();
    runUndo_ = [worker = worker_.get()](std::function<void()> job) { worker->run(std::move(job)); };
  }
}

ToastPresenter::~ToastPresenter() {
  dismissal_.cancel();
  // Waits for the undo actions already pressed; their outcome, posted to the
  // main thread, finds the presenter gone and is dropped.
  worker_.reset();
}

void ToastPresenter::show(const ActionFeedback& feedback) { show(feedback, nullptr); }

void ToastPresenter::show(const ActionFeedback& feedback, UndoAction undo) {
  try {
    // Only a success can be undone; any other offer is dropped here, unrun.
    if (!feedback.asSuccess()) undo = nullptr;
    present(contentOf(feedback), std::move(undo));
  } catch (const std::exception& error) {
    Log::app().error("Could not show a notice", error);
  } catch (...) {
    Log::app().error("Could not show a notice: unknown exception");
  }
}

void ToastPresenter::present(const ToastContent& content, UndoAction undo) {
  dismissal_.cancel();
  const std::uint64_t generation = ++generation_;
  const bool offersUndo = static_cast<bool>(undo);
  // Replaces, and so drops, the offer of the toast being replaced.
  pendingUndo_ = std::move(undo);

  std::function<void()> undoPressed;
  if (offersUndo) {
    // The display may keep the button's callback longer than the presenter lives.
    undoPressed = [weak = std::weak_ptr(self_), generation] {
      if (auto self = weak.lock()) (*self)->undoPressed(generation);
    };
  }
  display_->showToast(content, std::move(undoPressed));
  // Lets a test of the running program see that a notice reached the toast.
  Log::app().debug([&] { return "Notice shown: " + content.text; });
  dismissal_ = scheduler_->schedule(displayTime(content, offersUndo), [this, generation] { expire(generation); });
}

void ToastPresenter::expire(std::uint64_t generation) {
  if (generation != generation_) return;
  pendingUndo_ = nullptr;
  display_->hideToast();
}

void ToastPresenter::undoPressed(std::uint64_t generation) {
  try {
    if (generation != generation_ || !pendingUndo_) return;
    UndoAction action = std::exchange(pendingUndo_, nullptr);
    dismissal_.cancel();
    ++generation_;
    display_->hideToast();

    auto job = [action = std::move(action), post = postToMain_, weak = std::weak_ptr(self_)]() mutable {
      std::optional<std::string> failure;
      try {
        action();
      } catch (const std::exception& error) {
        Log::action().error("Undo failed", error);
        failure = error.what();
      } catch (...) {
        Log::action().error("Undo failed with an unknown exception");
        failure = "Unknown error";
      }
      action = nullptr;
      try {
        post([weak, failure = std::move(failure)] {
          auto self = weak.lock();
          if (!self) return;
          if (failure) {
            (*self)->showUndoFailure(*failure);
          } else {
            (*self)->show(ActionFeedback::success("feedback.undone", 1));
          }
        });
      } catch (...) {
        Log::action().error("Could not report the outcome of an undo");
      }
    };
    try {
      runUndo_(std::move(job));
    } catch (const std::exception& error) {
      // The action never started; say so rather than leave the user guessing.
      Log::action().error("Could not start an undo", error);
      showUndoFailure(error.what());
    }
  } catch (const std::exception& error) {
    Log::action().error("Undo could not be handled", error);
  } catch (...) {
    Log::action().error("Undo could not be handled: unknown exception");
  }
}

void ToastPresenter::showUndoFailure(const std::string& message) {
  show(ActionFeedback::error(L10n::format("feedback.undoFailed %@", message)));
}

}  // namespace palvex
