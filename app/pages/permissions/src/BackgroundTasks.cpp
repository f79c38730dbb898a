#include "palvex/pages/permissions/BackgroundTasks.hpp"

#include <algorithm>
#include <exception>

namespace palvex {

BackgroundTasks::~BackgroundTasks() {
  for (auto& entry : entries_) entry.thread.request_stop();
  entries_.clear();  // each jthread joins as it goes
}

void BackgroundTasks::start(Work work) {
  std::erase_if(entries_, [](const Entry& entry) { return entry.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  entries_.push_back(Entry{done, std::jthread([work = std::move(work), done](std::stop_token stop) {
                             try {
                               work(stop);
                             } catch (...) {
                               // Work reports through its own results; nothing leaves a thread.
                             }
                             done->store(true);
                           })});
}

}  // namespace palvex
