/*
 * Decides whether the module file is in place and whether the running Files processes have mapped
 * it, and tells observers when that answer changes. A direct refresh(), the poll timer and the
 * check that follows a toggle all end in the same read and comparison. A toggle runs the helper in
 * background work, posts the result back through postToMain_, waits for the settle time and only
 * then reads the state. Posted and scheduled callbacks hold a weak pointer to self_, which the
 * destructor sets to null, so one that arrives late does nothing.
 */
#include "palvex/pages/permissions/FilesExtensionStatus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "palvex/pages/permissions/FilesProcesses.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace fs = std::filesystem;

static_assert(FilesExtensionStatus::moduleFileName == PALVEX_MODULE_FILE_NAME,
              "the module is looked for under the name the build gives it");

namespace {

// The regular-file test matters because a folder with search permission would pass access() with
// X_OK as well.
bool isExecutableFile(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string_view rawValue(FilesExtensionState state) {
  switch (state) {
    case FilesExtensionState::notInstalled:
      return "notInstalled";
    case FilesExtensionState::installedNotLoaded:
      return "installedNotLoaded";
    case FilesExtensionState::on:
      return "on";
  }
  // Reached only by a value outside the enumeration; it reads as the state that claims least.
  return "notInstalled";
}

fs::path FilesExtensionStatus::extensionFolder() {
  const char* override = std::getenv(std::string(folderVariable).c_str());
  // A variable that is set but empty counts as unset, so it cannot turn the folder into a
  // relative, empty path.
  if (override && *override) return fs::path(override);
  return fs::path(PALVEX_NAUTILUS_EXTENSION_DIR);
}

fs::path FilesExtensionStatus::ownModulePath() { return extensionFolder() / std::string(moduleFileName); }

bool FilesExtensionStatus::moduleInstalled(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// One running process without the module is enough for installedNotLoaded: with two Files
// processes of which one has mapped it, the loop returns at the other. With no Files running the
// loop has nothing to reject and an installed module counts as on.
FilesExtensionState FilesExtensionStatus::stateOf(const fs::path& module, const RunningMaps& runningMaps) {
  struct stat installed {};
  if (::stat(module.c_str(), &installed) != 0 || !S_ISREG(installed.st_mode)) return FilesExtensionState::notInstalled;
  for (const std::string& maps : runningMaps()) {
    const auto mappings = FilesProcesses::moduleMappings(maps);
    // The match is by file identity, not by path, so a process that still maps a copy since
    // replaced at the same path counts as not loaded.
    const bool loaded = std::any_of(mappings.begin(), mappings.end(), [&](const FilesProcesses::Mapping& mapping) {
      return FilesProcesses::isInstalledCopy(mapping, installed);
    });
    if (!loaded) return FilesExtensionState::installedNotLoaded;
  }
  return FilesExtensionState::on;
}

std::vector<std::string> FilesExtensionStatus::runningFilesMaps() {
  std::vector<std::string> maps;
  for (auto& files : FilesProcesses::runningFiles()) maps.push_back(std::move(files.maps));
  return maps;
}

// Looks beside the running program first, then at the build path if the program lies in the build
// tree, and otherwise gives the install path without checking that it exists.
fs::path FilesExtensionStatus::helperExecutable() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path beside = program.parent_path() / std::string(helperName);
    if (isExecutableFile(beside)) return beside;
    // Only a program that runs from the build tree takes the helper from
    // there: an installed program never runs what lies at that old path.
    const fs::path tree = fs::weakly_canonical(PALVEX_BUILD_TREE, error);
    // Paths are compared component by component, so for a tree /w/build the program
    // /w/build/bin/app is inside and /w/build2/app is not. has_relative_path() rejects an empty
    // tree and "/", which would otherwise match every program.
    const bool inTree = !error && tree.has_relative_path() &&
                        std::mismatch(tree.begin(), tree.end(), program.begin(), program.end()).first == tree.end();
    if (inTree && isExecutableFile(PALVEX_EXTCTL_BUILD_PATH)) return PALVEX_EXTCTL_BUILD_PATH;
  }
  return PALVEX_EXTCTL_INSTALL_PATH;
}

// None means the helper could not be run; one that ran and failed still gives an Output, so
// callers have to check isSuccess() as well.
std::optional<ProcessRunner::Output> FilesExtensionStatus::runHelperAt(const fs::path& helper,
                                                                       const std::vector<std::string>& arguments,
                                                                       std::stop_token stop) {
  ProcessRunner::Options options;
  options.executable = FileURL::path(helper.string(), false);
  options.arguments = arguments;
  std::error_code error;
  options.workingDirectory = FileURL::path(fs::temp_directory_path(error).string(), true);
  // On failure temp_directory_path() gives an empty path, so the folder set just above has to be
  // replaced.
  if (error) options.workingDirectory = FileURL::path("/tmp", true);
  options.timeout = helperTimeout;
  try {
    return ProcessRunner::run(options, std::move(stop));
  } catch (const std::exception& failure) {
    Log::app().error(std::string(helperName) + " launch failed: " + failure.what());
    return std::nullopt;
  }
}

FilesExtensionStatus::FilesExtensionStatus(Dependencies dependencies)
    : scheduler_(dependencies.scheduler ? std::move(dependencies.scheduler) : MainContextScheduler::shared()),
      readState_(dependencies.readState ? std::move(dependencies.readState)
                                        : std::function<FilesExtensionState()>(
                                              [] { return stateOf(ownModulePath(), runningFilesMaps); })),
      runHelper_(dependencies.runHelper ? std::move(dependencies.runHelper)
                                        : RunHelper([](const std::vector<std::string>& arguments, std::stop_token stop) {
                                            return runHelperAt(helperExecutable(), arguments, std::move(stop));
                                          })),
      postToMain_(dependencies.postToMain ? std::move(dependencies.postToMain) : PostToMain(postToMainContext)),
      startWork_(std::move(dependencies.startWork)),
      self_(std::make_shared<FilesExtensionStatus*>(this)) {
  // Set in the body because the default needs this object's own tasks_.
  if (!startWork_) startWork_ = [this](BackgroundTasks::Work work) { tasks_.start(std::move(work)); };
  // The first state is read without a notice; observers hear only of changes that refresh() finds
  // later.
  state_ = readState_();
}

FilesExtensionStatus::~FilesExtensionStatus() { *self_ = nullptr; }

void FilesExtensionStatus::refresh() {
  const FilesExtensionState state = readState_();
  // Polling calls this again and again, so an unchanged state must neither log nor notify. The new
  // state is stored before the notice, so an observer that asks the object sees the same value it
  // was handed.
  if (state == state_) return;
  state_ = state;
  Log::app().info("Files extension: " + std::string(rawValue(state)));
  observers_.notify(state_);
}

void FilesExtensionStatus::toggle() {
  // The target is fixed before the helper starts, so the later check compares with what was asked
  // for, even if the state changes in between.
  const bool target = !isEnabled();
  std::weak_ptr<FilesExtensionStatus*> weak = self_;
  // The work gets copies of the two functions and never touches the object, which may be destroyed
  // while the helper runs. A helper that could not be launched gives no output and counts as
  // failed.
  startWork_([weak, target, run = runHelper_, post = postToMain_](std::stop_token stop) {
    const auto output = run({"-e", target ? "use" : "ignore", "-i", std::string(extensionID)}, stop);
    const bool succeeded = output && output->isSuccess();
    post([weak, target, succeeded] {
      if (auto self = weak.lock(); self && *self) (*self)->toggleEnded(target, succeeded);
    });
  });
}

void FilesExtensionStatus::toggleEnded(bool target, bool helperSucceeded) {
  std::weak_ptr<FilesExtensionStatus*> weak = self_;
  // The handle is added to a list rather than stored over the last one, so a second toggle within
  // the settle time leaves the first check's handle in place.
  settling_.push_back(scheduler_->schedule(settleTime, [weak, target, helperSucceeded] {
    auto self = weak.lock();
    if (!self || !*self) return;
    FilesExtensionStatus& status = **self;
    status.refresh();
    // A helper that reports success is not enough, the state just read must agree too. If either
    // says no, the setup dialog is offered instead.
    if (!helperSucceeded || status.isEnabled() != target) status.openManagementInterface();
  }));
}

void FilesExtensionStatus::openManagementInterface() {
  if (managementInterface_) {
    managementInterface_();
  } else {
    Log::app().info("Files extension dialog not available");
  }
}

void FilesExtensionStatus::startPolling(std::chrono::milliseconds interval) {
  // A second call while polling is ignored together with its interval; a new interval takes effect
  // only after stopPolling().
  if (polling_) return;
  polling_ = true;
  interval_ = interval;
  schedulePoll();
}

void FilesExtensionStatus::stopPolling() {
  // The flag is cleared as well as the timer, so a callback that still runs finds polling off and
  // does not schedule another.
  polling_ = false;
  poll_.cancel();
}

void FilesExtensionStatus::schedulePoll() {
  std::weak_ptr<FilesExtensionStatus*> weak = self_;
  // Each callback handles one poll and schedules the next after its refresh, so polls never
  // overlap however long a read takes.
  poll_ = scheduler_->schedule(interval_, [weak] {
    auto self = weak.lock();
    if (!self || !*self || !(*self)->polling_) return;
    (*self)->refresh();
    // Asked again because an observer notified by refresh() may have called stopPolling().
    if ((*self)->polling_) (*self)->schedulePoll();
  });
}

}  // namespace palvex
