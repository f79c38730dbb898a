#pragma once

// The model behind the permissions page and the onboarding page's repair
// notice: the copies of the file-manager extension that palvex-extctl lists
// and their repair, and whether desktop notifications are allowed.
//
// A copy is stale when its path is not the installed module's: a running
// Files still has an older or another module loaded. The repair runs the
// plan of PermissionCommands through the helper (each run bounded by 15 s),
// then, when the module is in place, restarts Files ("nautilus -q"; the pages
// ask the user first, since it closes every Files window), lists again and keeps the outcome until the
// next repair starts.
//
// Notifications are allowed while a notification server answers and GNOME's
// switch for the program is on; Linux asks the user nothing, so there is no
// request. Their settings open in "gnome-control-center notifications" when
// that is installed.
//
// Main thread only. Commands, the notification check and the restart run on
// worker threads and post their results back; nothing throws to a caller:
// results are in the fields and the log. Observers hear of a change only
// when a field's value changed.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/feedback/SystemNotifications.hpp"
#include "palvex/pages/permissions/BackgroundTasks.hpp"
#include "palvex/pages/permissions/ExtensionRegistration.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/support/ProcessRunner.hpp"

namespace palvex {

class PermissionCenter {
 public:
  enum class Outcome { succeeded, failed };

  using PostToMain = std::function<void(std::function<void()>)>;
  // Runs one command of the helper; none when it could not be started.
  using Run = std::function<std::optional<ProcessRunner::Output>(const std::vector<std::string>& arguments,
                                                                 std::stop_token)>;

  struct Dependencies {
    std::string bundleID = "com.tomsel.palvex";
    std::string extensionID = "com.tomsel.palvex.finder";
    // None: FilesExtensionStatus::ownModulePath().
    std::optional<std::string> ownExtensionPath;
    // None: palvex-extctl with the 15 s time-out.
    Run run;
    // None: SystemNotifications' answer. Any thread.
    std::function<NotificationAuthorization()> notificationSettings;
    // Asks the running Files of this user to quit; none: "nautilus -q" from
    // the search path, bounded by 15 s. Any thread.
    std::function<void(const std::string& extensionID, std::stop_token)> terminateApplications;
    // The desktop's notification settings: the command that opens them,
    // none when they cannot be opened. None: "gnome-control-center
    // notifications" when it is on the search path.
    std::function<std::optional<std::vector<std::string>>()> notificationSettingsCommand;
    // Starts a command without waiting for it. None: ProcessRunner on a
    // worker.
    std::function<void(const std::vector<std::string>&)> launch;
    PostToMain postToMain;             // none: postToMainContext
    BackgroundTasks::Start startWork;  // none: a worker thread of this object's
  };

  PermissionCenter() : PermissionCenter(Dependencies{}) {}
  explicit PermissionCenter(Dependencies dependencies);
  ~PermissionCenter();
  PermissionCenter(const PermissionCenter&) = delete;
  PermissionCenter& operator=(const PermissionCenter&) = delete;

  // Any field changed.
  [[nodiscard]] Observation observe(std::function<void()> callback);

  const std::optional<std::vector<ExtensionRegistration>>& registrations() const { return registrations_; }
  bool isRepairing() const { return repairing_; }
  const std::optional<Outcome>& repairOutcome() const { return repairOutcome_; }
  bool isRestarting() const { return restarting_; }
  const std::optional<NotificationAuthorization>& notificationStatus() const { return notificationStatus_; }
  const std::string& extensionID() const { return extensionID_; }
  const std::string& bundleID() const { return bundleID_; }
  const std::string& ownExtensionPath() const { return ownExtensionPath_; }

  // The listed copies that are not the installed module (none before the
  // first listing).
  std::vector<ExtensionRegistration> staleRegistrations() const;
  // False before the first listing; then true when a copy is stale or none
  // is listed.
  bool needsExtensionRepair() const;

  // Lists the copies and reads the notification status. A listing that could
  // not run leaves the list as it was (empty before the first one); a
  // listing that failed or timed out is read all the same.
  void refresh();
  // Runs the repair unless one runs: removals (their failures ignored), the
  // add and the enable entry (either failing fails the repair, and then Files
  // is not restarted), the restart of Files, a new listing; succeeded when both entries did and nothing is
  // stale then. Logs "Files extension registration repair: ok|failed".
  void repairExtension();
  // Restarts Files on its own (the dialog's button) unless a restart or
  // repair runs.
  void restartFiles();

  // Whether the desktop's notification settings can be opened here.
  bool canOpenNotificationSettings() const;
  void openNotificationSettings();

 private:
  void notify();
  // Stores what a listing gave; true when the list changed.
  bool takeListing(const std::optional<ProcessRunner::Output>& output);

  std::string bundleID_;
  std::string extensionID_;
  std::string ownExtensionPath_;
  Run run_;
  std::function<NotificationAuthorization()> notificationSettings_;
  std::function<void(const std::string&, std::stop_token)> terminateApplications_;
  std::function<std::optional<std::vector<std::string>>()> notificationSettingsCommand_;
  std::function<void(const std::vector<std::string>&)> launch_;
  PostToMain postToMain_;
  BackgroundTasks::Start startWork_;

  std::optional<std::vector<ExtensionRegistration>> registrations_;
  bool repairing_ = false;
  std::optional<Outcome> repairOutcome_;
  bool restarting_ = false;
  std::optional<NotificationAuthorization> notificationStatus_;
  Observers<bool> observers_;
  std::shared_ptr<PermissionCenter*> self_;
  BackgroundTasks tasks_;  // last: stops and joins the workers first
};

// The first executable file called `name` in the folders of $PATH; none
// when there is none.
std::optional<std::filesystem::path> findOnSearchPath(const std::string& name);

}  // namespace palvex
