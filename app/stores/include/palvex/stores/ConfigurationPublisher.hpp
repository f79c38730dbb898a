#pragma once

// Tells the file-manager extension that the configuration changed. Saves that
// follow each other within 150 ms coalesce: every broadcast replaces the one
// still waiting, so a burst of saves gives one notification 150 ms after its
// last save. The notification names no document; the extension reloads all.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/platform/Scheduler.hpp"

namespace palvex {

class ConfigurationPublisher {
 public:
  static constexpr std::chrono::milliseconds coalescingDelay{150};
  static constexpr std::string_view notificationName = IPCContracts::configChangedNotification;

  // Waits on the main loop and posts the notification on the session bus; a
  // failed post is logged.
  ConfigurationPublisher();
  // Waits on `scheduler` and then calls `post`.
  ConfigurationPublisher(std::shared_ptr<Scheduler> scheduler, std::function<void()> post);
  ConfigurationPublisher(const ConfigurationPublisher&) = delete;
  ConfigurationPublisher& operator=(const ConfigurationPublisher&) = delete;

  // Drops the waiting broadcast, if any, and schedules a new one. A broadcast
  // still waiting when the publisher is destroyed is lost.
  void broadcastChange();

 private:
  std::shared_ptr<Scheduler> scheduler_;
  std::function<void()> post_;
  ScheduledCall pending_;
};

}  // namespace palvex
