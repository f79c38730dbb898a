#pragma once

// Asking a prompt from a request thread while the test thread plays the main
// thread: the request runs `ask` on its own thread with its own stop source;
// wait() runs the event loop until the answer is there. A request that goes
// unanswered (a failed test) is stopped when it goes out of scope, so no
// thread is left waiting for a window.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "palvex/testing/WidgetTesting.hpp"

namespace palvex::testing {

template <typename Answer>
struct PromptRequest {
  std::stop_source stop;
  std::future<Answer> answer;
  std::jthread thread;

  explicit PromptRequest(std::function<Answer(std::stop_token)> ask) {
    auto promise = std::make_shared<std::promise<Answer>>();
    answer = promise->get_future();
    thread =
        std::jthread([promise, ask = std::move(ask), token = stop.get_token()] { promise->set_value(ask(token)); });
  }
  ~PromptRequest() { stop.request_stop(); }
  PromptRequest(const PromptRequest&) = delete;
  PromptRequest& operator=(const PromptRequest&) = delete;

  bool answered() const { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // The answer; none (after a failure is recorded) when it never came.
  Answer wait() {
    EXPECT_TRUE(processEventsUntil([&] { return answered(); }));
    return answered() ? answer.get() : Answer{};
  }
};

// The newest visible top-level window named `name` other than `other`, once
// there is one.
template <typename T = QWidget>
T* waitForWindow(const QString& name, const T* other = nullptr) {
  T* found = nullptr;
  EXPECT_TRUE(processEventsUntil([&] {
    found = nullptr;
    for (T* window : visibleTopLevels<T>(name)) {
      if (window != other) found = window;
    }
    return found != nullptr;
  })) << "no window "
      << name.toStdString();
  return found;
}

// True once no visible top-level window is named `name`.
inline bool noWindowNamed(const QString& name) {
  return processEventsUntil([&] { return visibleTopLevels<QWidget>(name).isEmpty(); });
}

}  // namespace palvex::testing
