#pragma once

// How a request thread asks the user something. The thread posts the opening
// of a window to the main thread and blocks until an answer arrives; the main
// thread never waits for a request thread. Whatever ends a prompt first wins
// and the caller is resumed exactly once:
// - the window answers (a value, or none for Cancel and the close button);
// - the request is stopped: its stop token ends the prompt with none at once,
//   from the stopping thread, and the window is taken down on the main thread
//   afterwards; a window not yet built is never built;
// - a newer prompt of the same kind (PromptSlot) ends the older with none.
//
// A prompt must not be asked from the main thread: it would wait for a window
// that only the main thread can show.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace palvex {

// Queues work to run once on the main thread, never inline.
using PostToMain = std::function<void(std::function<void()>)>;
// postToMainContext: the GLib default main context, which Qt's loop drives.
PostToMain defaultPostToMain();

// What a prompt slot and the stop token need of a pending prompt, whatever it
// answers.
class AnyPendingPrompt {
 public:
  virtual ~AnyPendingPrompt() = default;
  // Ends the prompt with none; false when it had already ended. Any thread.
  virtual bool endWithNothing() = 0;
  virtual bool isAnswered() const = 0;

  // The function that takes the prompt's window down. Main thread.
  void setWindowCloser(std::function<void()> closer) { closer_ = std::move(closer); }
  // Takes the window down once (later calls, and calls made while it closes,
  // do nothing). Main thread.
  void closeWindow() {
    if (auto closer = std::exchange(closer_, nullptr)) closer();
  }

 private:
  std::function<void()> closer_;
};

template <typename Answer>
class PendingPrompt final : public AnyPendingPrompt {
 public:
  // Delivers the answer; only the first delivery counts. True when this call
  // delivered it. Any thread.
  bool answer(std::optional<Answer> value) {
    {
      std::lock_guard lock(mutex_);
      if (answer_) return false;
      answer_.emplace(std::move(value));
    }
    answered_.notify_all();
    return true;
  }
  bool endWithNothing() override { return answer(std::nullopt); }
  bool isAnswered() const override {
    std::lock_guard lock(mutex_);
    return answer_.has_value();
  }
  // Blocks until the prompt has an answer and returns it.
  std::optional<Answer> wait() {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return answer_.has_value(); });
    return *answer_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<std::optional<Answer>> answer_;
};

// One pending prompt of a kind (one per kind of window). Main thread only.
class PromptSlot {
 public:
  // Ends the pending prompt of this kind, if any, with none and takes its
  // window down; then `prompt` is the pending one.
  void replace(std::shared_ptr<AnyPendingPrompt> prompt) {
    if (auto previous = std::exchange(pending_, std::move(prompt)); previous && previous != pending_) {
      previous->endWithNothing();
      previous->closeWindow();
    }
  }
  // Forgets `prompt` when it is the pending one.
  void release(const AnyPendingPrompt* prompt) {
    if (pending_.get() == prompt) pending_.reset();
  }
  const std::shared_ptr<AnyPendingPrompt>& pending() const { return pending_; }

 private:
  std::shared_ptr<AnyPendingPrompt> pending_;
};

// Opens a window on the main thread and waits for its answer.
//
// `open` runs on the main thread on a later turn of its loop, unless the
// prompt has ended by then. It builds and shows the window, wires the
// window's answer to prompt->answer(…) followed by prompt->closeWindow(), and
// sets the window's closer with setWindowCloser. With a `slot`, the slot's
// pending prompt is ended first and the new one takes its place until it ends.
// Work posted for the slot may run after this returns: the shared slot stays
// alive for it.
template <typename Answer>
std::optional<Answer> askOnMainThread(const PostToMain& post,
                                      std::function<void(const std::shared_ptr<PendingPrompt<Answer>>&)> open,
                                      std::stop_token stop, std::shared_ptr<PromptSlot> slot) {
  auto prompt = std::make_shared<PendingPrompt<Answer>>();
  if (stop.stop_requested()) return std::nullopt;
  post([prompt, open = std::move(open), slot] {
    if (prompt->isAnswered()) return;
    if (slot) slot->replace(prompt);
    open(prompt);
    // Answered while the window was being built (by a stop from another
    // thread): the window goes at once.
    if (prompt->isAnswered()) {
      if (slot) slot->release(prompt.get());
      prompt->closeWindow();
    }
  });
  std::optional<Answer> answer;
  {
    std::stop_callback onStop(stop, [prompt, post, slot] {
      if (!prompt->endWithNothing()) return;
      post([prompt, slot] {
        if (slot) slot->release(prompt.get());
        prompt->closeWindow();
      });
    });
    answer = prompt->wait();
  }
  // The slot forgets a prompt that its window answered.
  if (slot) {
    post([prompt, slot] { slot->release(prompt.get()); });
  }
  return answer;
}

// The same with a slot the caller keeps alive until every piece of work
// posted for it has run (or with none).
template <typename Answer>
std::optional<Answer> askOnMainThread(const PostToMain& post,
                                      std::function<void(const std::shared_ptr<PendingPrompt<Answer>>&)> open,
                                      std::stop_token stop, PromptSlot* slot = nullptr) {
  return askOnMainThread<Answer>(post, std::move(open), std::move(stop),
                                 std::shared_ptr<PromptSlot>(std::shared_ptr<void>(), slot));
}

}  // namespace palvex
