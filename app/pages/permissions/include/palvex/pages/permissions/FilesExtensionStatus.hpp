#pragma once

// Whether the file-manager extension is on: the module "libpalvex-nautilus.so"
// (the name the build gives it and the install puts in place) is a regular
// file in the Nautilus extension folder. The program reads this
// often (on activation, before the tray menu opens, every 2 s while the main
// window shows), so a refresh is one stat and writes, logs and notifies only
// when the answer changed.
//
// toggle() asks palvex-extctl to switch the extension ("-e use" or "-e
// ignore"). The module folder belongs to root, so the helper can only say
// whether the module is there; when the state is not the one asked for
// 0.4 s later, the program's "Files extension" dialog opens (through the
// management interface the program sets) with the commands that install or
// remove the module.
//
// Main thread only; the helper runs on a worker thread, bounded by 15 s.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/pages/permissions/BackgroundTasks.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/support/ProcessRunner.hpp"

namespace palvex {

class FilesExtensionStatus {
 public:
  static constexpr std::string_view extensionID = "com.tomsel.palvex.finder";
  static constexpr std::string_view moduleFileName = "libpalvex-nautilus.so";
  static constexpr std::string_view helperName = "palvex-extctl";
  // Overrides the compiled-in extension folder, for both the program and
  // the helper.
  static constexpr std::string_view folderVariable = "PALVEX_NAUTILUS_EXTDIR";
  static constexpr std::chrono::milliseconds settleTime{400};
  static constexpr double helperTimeout = 15;

  using PostToMain = std::function<void(std::function<void()>)>;
  // Runs palvex-extctl with the arguments; none when it could not be started.
  // Any thread.
  using RunHelper =
      std::function<std::optional<ProcessRunner::Output>(const std::vector<std::string>&, std::stop_token)>;

  struct Dependencies {
    std::shared_ptr<Scheduler> scheduler;  // none: the main context's
    std::function<bool()> readEnabled;     // none: moduleInstalled(ownModulePath())
    RunHelper runHelper;                   // none: runs helperExecutable() with the 15 s time-out
    PostToMain postToMain;                 // none: postToMainContext
    BackgroundTasks::Start startWork;      // none: a worker thread of this object's
  };

  // The extension folder: $PALVEX_NAUTILUS_EXTDIR when set and not empty,
  // otherwise the folder the build found for Nautilus.
  static std::filesystem::path extensionFolder();
  // Where the module is, or has to be, installed.
  static std::filesystem::path ownModulePath();
  // True when `path` is a regular file (one stat, links followed).
  static bool moduleInstalled(const std::filesystem::path& path);
  // The helper beside the running program, the build tree's when the program
  // runs from the build tree, else the installed one.
  static std::filesystem::path helperExecutable();
  // Runs the helper at `helper` with the 15 s time-out; none when it could
  // not be started ("palvex-extctl launch failed: …" is logged).
  static std::optional<ProcessRunner::Output> runHelperAt(const std::filesystem::path& helper,
                                                          const std::vector<std::string>& arguments,
                                                          std::stop_token stop);

  // Reads the state once, without logging.
  FilesExtensionStatus() : FilesExtensionStatus(Dependencies{}) {}
  explicit FilesExtensionStatus(Dependencies dependencies);
  ~FilesExtensionStatus();
  FilesExtensionStatus(const FilesExtensionStatus&) = delete;
  FilesExtensionStatus& operator=(const FilesExtensionStatus&) = delete;

  bool isEnabled() const { return enabled_; }
  [[nodiscard]] Observation observe(Observers<bool>::Callback callback) { return observers_.add(std::move(callback)); }

  // Reads the state again; on a change stores it, logs "Files extension
  // enabled: true|false" (app) and notifies.
  void refresh();
  // Asks the helper for the opposite of the current state and returns at
  // once; 0.4 s after the helper ended, refreshes and opens the management
  // interface when the helper failed or the state is not the target.
  void toggle();
  // Opens the program's "Files extension" dialog (whatever the program set).
  void openManagementInterface();
  void setManagementInterface(std::function<void()> open) { managementInterface_ = std::move(open); }

  // A refresh every `interval`, the first one interval from now; a second
  // start while polling is ignored.
  void startPolling(std::chrono::milliseconds interval);
  void stopPolling();
  bool isPolling() const { return polling_; }

 private:
  void schedulePoll();
  void toggleEnded(bool target, bool helperSucceeded);

  std::shared_ptr<Scheduler> scheduler_;
  std::function<bool()> readEnabled_;
  RunHelper runHelper_;
  PostToMain postToMain_;
  BackgroundTasks::Start startWork_;
  std::function<void()> managementInterface_;
  bool enabled_ = false;
  bool polling_ = false;
  std::chrono::milliseconds interval_{0};
  ScheduledCall poll_;
  std::vector<ScheduledCall> settling_;
  Observers<bool> observers_;
  // Held weakly by posted work, which does nothing once this object is gone.
  std::shared_ptr<FilesExtensionStatus*> self_;
  // Last: its destructor stops and joins the workers before anything above goes.
  BackgroundTasks tasks_;
};

}  // namespace palvex
