#pragma once

// Worker threads of a main-thread model: each piece of work gets a
// std::jthread; destroying the object asks every running one to stop and
// waits for it. Threads that have ended are joined on the next start.
// Main thread only.

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace palvex {

class BackgroundTasks {
 public:
  using Work = std::function<void(std::stop_token)>;
  // How a model starts work: on a thread of its own BackgroundTasks, or, in
  // tests, right away on the caller's thread.
  using Start = std::function<void(Work)>;

  BackgroundTasks() = default;
  ~BackgroundTasks();
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;

  void start(Work work);

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::vector<Entry> entries_;
};

}  // namespace palvex
