/*
 * Keeps the extension's registrations and the notification authorization, and runs the listing,
 * the registration repair and the restart of Files as background work. Each job gets copies of the
 * functions it needs, does the slow calls, and posts one callback that stores the results and
 * notifies observers. State is therefore changed only by direct calls and posted callbacks, never
 * by the work itself. The callbacks reach the object through a weak pointer to self_, which the
 * destructor sets to null.
 */
#include "palvex/pages/permissions/PermissionCenter.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include <glib.h>

#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/pages/permissions/PermissionCommands.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

constexpr double kRestartTimeout = 15;

// Asks the running Files to quit with "-q" and starts nothing afterwards. A missing program, a
// failed launch and a bad exit code are only logged, so the caller carries on the same way in each
// case.
void restartFilesNow(const std::string&, std::stop_token stop) {
  const auto nautilus = findOnSearchPath("nautilus");
  if (!nautilus) {
    Log::app().info("Files restart skipped: nautilus is not installed");
    return;
  }
  ProcessRunner::Options options;
  options.executable = FileURL::path(nautilus->string(), false);
  options.arguments = {"-q"};
  options.workingDirectory = FileURL::path("/", true);
  options.timeout = kRestartTimeout;
  try {
    const auto output = ProcessRunner::run(options, std::move(stop));
    if (!output.isSuccess()) Log::app().info("Files restart: nautilus -q ended with " + std::to_string(output.exitCode));
  } catch (const std::exception& error) {
    Log::app().error("Files restart failed", error);
  }
}

void launchDetached(const std::vector<std::string>& command) {
  if (command.empty()) return;
  std::vector<gchar*> argv;
  // The pointers borrow the strings in `command`, which outlives the call; the cast only satisfies
  // GLib's signature. The search-path flag is not passed, so the first entry has to be a full
  // path, as findOnSearchPath() gives.
  for (const auto& argument : command) argv.push_back(const_cast<gchar*>(argument.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts it through a short-lived
  // intermediate process, so nothing is left for us to reap.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                     nullptr, nullptr, &error)) {
    Log::app().error("Could not open the notification settings", GLibError(error));
    g_clear_error(&error);
  }
}

}  // namespace

// Takes a bare program name only: an empty name or one with a slash gives none. The first folder
// that holds an executable regular file wins, in the order of PATH.
std::optional<fs::path> findOnSearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty() || folder.front() != '/') continue;  // never the current folder
    const fs::path candidate = fs::path(folder) / name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Each dependency left empty gets its real implementation here, so the methods can call them
// without a check.
PermissionCenter::PermissionCenter(Dependencies dependencies)
    : bundleID_(std::move(dependencies.bundleID)),
      extensionID_(std::move(dependencies.extensionID)),
      ownExtensionPath_(dependencies.ownExtensionPath ? std::move(*dependencies.ownExtensionPath)
                                                      : FilesExtensionStatus::ownModulePath().string()),
      run_(dependencies.run ? std::move(dependencies.run)
                            : Run([](const std::vector<std::string>& arguments, std::stop_token stop) {
                                return FilesExtensionStatus::runHelperAt(FilesExtensionStatus::helperExecutable(),
                                                                         arguments, std::move(stop));
                              })),
      notificationSettings_(dependencies.notificationSettings
                                ? std::move(dependencies.notificationSettings)
                                : std::function<NotificationAuthorization()>(
                                      [] { return SystemNotifications().authorization(); })),
      terminateApplications_(dependencies.terminateApplications ? std::move(dependencies.terminateApplications)
                                                                : restartFilesNow),
      notificationSettingsCommand_(
          dependencies.notificationSettingsCommand
              ? std::move(dependencies.notificationSettingsCommand)
              : [] () -> std::optional<std::vector<std::string>> {
                  // The search runs on each call, so installing or removing the program shows
                  // without a restart.
                  const auto program = findOnSearchPath("gnome-control-center");
                  if (!program) return std::nullopt;
                  return std::vector<std::string>{program->string(), "notifications"};
                }),
      launch_(dependencies.launch ? std::move(dependencies.launch) : launchDetached),
      postToMain_(dependencies.postToMain ? std::move(dependencies.postToMain) : PostToMain(postToMainContext)),
      startWork_(std::move(dependencies.startWork)),
      self_(std::make_shared<PermissionCenter*>(this)) {
  if (!startWork_) startWork_ = [this](BackgroundTasks::Work work) { tasks_.start(std::move(work)); };
}

PermissionCenter::~PermissionCenter() { *self_ = nullptr; }

Observation PermissionCenter::observe(std::function<void()> callback) {
  // The bool exists only because the observer list passes a value; callbacks are told that
  // something changed, not what.
  return observers_.add([callback = std::move(callback)](const bool&) { callback(); });
}

void PermissionCenter::notify() { observers_.notify(true); }

// Before the first listing this is empty, so an unknown state is not mistaken for a stale one.
std::vector<ExtensionRegistration> PermissionCenter::staleRegistrations() const {
  if (!registrations_) return {};
  return PermissionCommands::staleRegistrations(*registrations_, ownExtensionPath_);
}

bool PermissionCenter::needsExtensionRepair() const {
  if (!registrations_) return false;
  // Both no registration at all and one at a foreign path call for a repair, even when our own
  // path is registered beside it.
  return registrations_->empty() || !staleRegistrations().empty();
}

// Returns whether the listing changed. A failed run keeps the listing already known; only when
// there is none yet does it become an empty list, which ends the unknown state and makes
// needsExtensionRepair() true. Only a missing output counts as failure here, the exit code is not
// looked at.
bool PermissionCenter::takeListing(const std::optional<ProcessRunner::Output>& output) {
  std::optional<std::vector<ExtensionRegistration>> listed;
  if (output) {
    listed = PermissionCommands::parseRegistrations(output->standardOutput);
  } else if (!registrations_) {
    listed = std::vector<ExtensionRegistration>{};
  }
  if (!listed || listed == registrations_) return false;
  registrations_ = std::move(listed);
  return true;
}

void PermissionCenter::refresh() {
  std::weak_ptr<PermissionCenter*> weak = self_;
  // `this` is not captured: the work may outlive the object, so it carries copies and the weak
  // pointer.
  startWork_([weak, run = run_, read = notificationSettings_, post = postToMain_,
              arguments = PermissionCommands::listArguments(extensionID_)](std::stop_token stop) {
    auto listing = run(arguments, stop);
    const NotificationAuthorization status = read();
    post([weak, listing = std::move(listing), status] {
      auto self = weak.lock();
      if (!self || !*self) return;
      PermissionCenter& center = **self;
      // Both results are worked out before the test, since a call to takeListing() inside the ||
      // could be skipped. Two changes at once give one notice, no change gives none.
      const bool listed = center.takeListing(listing);
      const bool read = center.notificationStatus_ != status;
      center.notificationStatus_ = status;
      if (listed || read) center.notify();
    });
  });
}

void PermissionCenter::repairExtension() {
  // A second repair started meanwhile would work from the same old listing, so it is dropped, not
  // queued.
  if (repairing_) return;
  repairing_ = true;
  // The last outcome is cleared before the notice, so observers do not show an old result beside a
  // running repair.
  repairOutcome_.reset();
  notify();
  // The plan is made here, before the work starts, because registrations_ must not be read from
  // there. Without a listing it holds no removals, just the add and enable entries.
  const auto plan =
      PermissionCommands::repairPlan(registrations_.value_or(std::vector<ExtensionRegistration>{}), extensionID_,
                                     ownExtensionPath_);
  std::weak_ptr<PermissionCenter*> weak = self_;
  startWork_([weak, plan, run = run_, terminate = terminateApplications_, read = notificationSettings_,
              post = postToMain_, extensionID = extensionID_](std::stop_token stop) {
    bool commandsSucceeded = true;
    // With two stale registrations the plan has four entries: 0 and 1 are removals whose failure
    // is ignored, 2 and 3 satisfy i + 2 >= 4 and must succeed. A failure does not end the loop, so
    // the later entries still run.
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const auto output = run(plan[i], stop);
      // Removals may fail; the add and enable entries (the last two) may not.
      if (i + 2 >= plan.size() && !(output && output->isSuccess())) commandsSucceeded = false;
    }
    // Without the module in place a restart would only close every Files
    // window and change nothing: the repair has failed already.
    if (commandsSucceeded) terminate(extensionID, stop);
    // Listed again even after a failure, because the outcome and the page depend on what is
    // registered now, not on what the plan meant to do.
    auto listing = run(PermissionCommands::listArguments(extensionID), stop);
    const NotificationAuthorization status = read();
    post([weak, listing = std::move(listing), status, commandsSucceeded] {
      auto self = weak.lock();
      if (!self || !*self) return;
      PermissionCenter& center = **self;
      // Every field first, then one notice: observers never see the new
      // listing without the outcome.
      center.takeListing(listing);
      center.notificationStatus_ = status;
      // Successful commands are not enough: one stale registration left in the listing makes it a
      // failure. This reads the listing stored just above, so takeListing() must come first. If
      // the new listing failed, the old one stands and its stale entries count.
      center.repairOutcome_ =
          commandsSucceeded && center.staleRegistrations().empty() ? Outcome::succeeded : Outcome::failed;
      center.repairing_ = false;
      Log::app().info(std::string("Files extension registration repair: ") + (commandsSucceeded ? "ok" : "failed"));
      center.notify();
    });
  });
}

void PermissionCenter::restartFiles() {
  // A repair restarts Files itself once its commands succeed, so a separate restart is refused
  // while one runs.
  if (restarting_ || repairing_) return;
  restarting_ = true;
  notify();
  std::weak_ptr<PermissionCenter*> weak = self_;
  startWork_([weak, terminate = terminateApplications_, post = postToMain_,
              extensionID = extensionID_](std::stop_token stop) {
    // No result comes back from the restart; the callback only ends the busy state.
    terminate(extensionID, stop);
    post([weak] {
      auto self = weak.lock();
      if (!self || !*self) return;
      (*self)->restarting_ = false;
      (*self)->notify();
    });
  });
}

// Builds the command and drops it, so the answer reflects the search path at this moment.
bool PermissionCenter::canOpenNotificationSettings() const { return notificationSettingsCommand_().has_value(); }

void PermissionCenter::openNotificationSettings() {
  // The command is looked up again rather than remembered; if the program has gone since
  // canOpenNotificationSettings() was asked, nothing happens.
  if (auto command = notificationSettingsCommand_()) launch_(*command);
}

}  // namespace palvex
