#pragma once

// The state of the file-manager extension, one of three:
// - not installed: the module "libpalvex-nautilus.so" (the name the build
//   gives it and the install puts in place) is not a regular file in the
//   Nautilus extension folder;
// - installed, not loaded: it is, but a running Files of this user
//   (a "nautilus" process) has not mapped that very file (/proc/PID/maps):
//   it was started before the install, or still runs a replaced copy.
//   Restarting Files loads it;
// - on: it is installed and every running Files has it loaded (with no
//   Files running, the next one loads it).
// The program reads this often (on activation, before the tray menu opens,
// every 2 s while the main window shows), so a refresh is one stat and a
// look at the running Files' maps, and writes, logs and notifies only when
// the answer changed.
//
// toggle() asks palvex-extctl to switch the extension ("-e use" or "-e
// ignore"). The module folder belongs to root, so the helper can only say
// whether the module is there; when the extension is not on (or not off)
// 0.4 s later, the program's "Files extension" dialog opens (through the
// management interface the program sets) with the commands that install or
// remove the module and the restart of Files.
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

enum class FilesExtensionState { notInstalled, installedNotLoaded, on };

// "notInstalled", "installedNotLoaded", "on".
std::string_view rawValue(FilesExtensionState state);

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
  // The maps text of every running Files of this user.
  using RunningMaps = std::function<std::vector<std::string>()>;
  // Runs palvex-extctl with the arguments; none when it could not be started.
  // Any thread.
  using RunHelper =
      std::function<std::optional<ProcessRunner::Output>(const std::vector<std::string>&, std::stop_token)>;

  struct Dependencies {
    std::shared_ptr<Scheduler> scheduler;  // none: the main context's
    // None: stateOf(ownModulePath(), the maps of the running Files).
    std::function<FilesExtensionState()> readState;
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
  // The state for the module at `module` and the running Files whose maps
  // `runningMaps` gives: loaded means a running Files maps that very file
  // (the same device and inode, under whatever path), not a replaced or
  // another copy.
  static FilesExtensionState stateOf(const std::filesystem::path& module, const RunningMaps& runningMaps);
  // The maps of the running Files of this user, read from /proc.
  static std::vector<std::string> runningFilesMaps();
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

  FilesExtensionState state() const { return state_; }
  // On: installed and loaded by the running Files.
  bool isEnabled() const { return state_ == FilesExtensionState::on; }
  [[nodiscard]] Observation observe(Observers<FilesExtensionState>::Callback callback) {
    return observers_.add(std::move(callback));
  }

  // Reads the state again; on a change stores it, logs "Files extension:
  // <raw value>" (app) and notifies.
  void refresh();
  // Asks the helper to switch the extension on when it is not on, off when
  // it is, and returns at once; 0.4 s after the helper ended, refreshes and
  // opens the management interface when the helper failed or the extension
  // is not as asked.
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
  std::function<FilesExtensionState()> readState_;
  RunHelper runHelper_;
  PostToMain postToMain_;
  BackgroundTasks::Start startWork_;
  std::function<void()> managementInterface_;
  FilesExtensionState state_ = FilesExtensionState::notInstalled;
  bool polling_ = false;
  std::chrono::milliseconds interval_{0};
  ScheduledCall poll_;
  std::vector<ScheduledCall> settling_;
  Observers<FilesExtensionState> observers_;
  // Held weakly by posted work, which does nothing once this object is gone.
  std::shared_ptr<FilesExtensionStatus*> self_;
  // Last: its destructor stops and joins the workers before anything above goes.
  BackgroundTasks tasks_;
};

}  // namespace palvex
