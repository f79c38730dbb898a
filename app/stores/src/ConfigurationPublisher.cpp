#include "palvex/stores/ConfigurationPublisher.hpp"

#include <exception>
#include <string>

#include "palvex/platform/DistributedNotifications.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

void postConfigChanged() {
  try {
    postDistributedNotification(ConfigurationPublisher::notificationName);
  } catch (const std::exception& error) {
    Log::config().error("Failed to post " + std::string(ConfigurationPublisher::notificationName), error);
  }
}

}  // namespace

ConfigurationPublisher::ConfigurationPublisher()
    : ConfigurationPublisher(MainContextScheduler::shared(), &postConfigChanged) {}

ConfigurationPublisher::ConfigurationPublisher(std::shared_ptr<Scheduler> scheduler, std::function<void()> post)
    : scheduler_(std::move(scheduler)), post_(std::move(post)) {}

void ConfigurationPublisher::broadcastChange() {
  pending_.cancel();
  // The call holds its own copy of `post`, so it never reaches back into the publisher.
  pending_ = scheduler_->schedule(coalescingDelay, [post = post_] { post(); });
}

}  // namespace palvex
