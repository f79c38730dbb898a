#include "palvex/shell/UpdaterService.hpp"

#include "palvex/support/Log.hpp"

namespace palvex {

void UpdaterService::start(bool /*automaticChecks*/) {
  // Linux builds have no updater to start, so `running_` stays false; the
  // flag would only matter to a running one. Starting once keeps the log to
  // one line however often launch code calls this.
  if (running_ || startAttempted_) return;
  startAttempted_ = true;
  Log::update().info("Updater not started: updates come through the package manager");
}

void UpdaterService::checkForUpdates() {
  // Nothing is shown to the user: the package manager is where updates are.
  if (!running_) Log::update().warning("Manual update check ignored: updater not running");
}

void UpdaterService::setAutomaticChecks(bool /*enabled*/) {
  // Never running here; the stored setting is read again at the next launch.
}

}  // namespace palvex
