#pragma once

// The program's view of software updates. On Linux the package manager
// installs updates, so the updater never runs: a start only says so in the
// log, a manual check is ignored with a warning, and changes of the
// automatic-check setting are dropped (the saved setting is all there is).
// The running/not-running shape stays so that callers (the tray menu, the
// about and preferences pages) need not care. Main thread only.

namespace palvex {

class UpdaterService {
 public:
  UpdaterService() = default;
  UpdaterService(const UpdaterService&) = delete;
  UpdaterService& operator=(const UpdaterService&) = delete;

  // Called once at launch with the automatic-check setting. Only the first
  // call does anything: it logs (info, category "update") that updates come
  // through the package manager and leaves the updater not running.
  void start(bool automaticChecks);

  // A check the user asked for. While the updater is not running this logs
  // the warning "Manual update check ignored: updater not running" (category
  // "update") and shows nothing.
  void checkForUpdates();

  // Passes a new automatic-check setting on; nothing while not running.
  void setAutomaticChecks(bool enabled);

  // True once the updater started; never true on Linux builds.
  bool isRunning() const { return running_; }

 private:
  bool startAttempted_ = false;
  bool running_ = false;
};

}  // namespace palvex
