#include "palvex/pages/permissions/FilesExtensionStatus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "palvex/platform/MainContext.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace fs = std::filesystem;

static_assert(FilesExtensionStatus::moduleFileName == PALVEX_MODULE_FILE_NAME,
              "the module is looked for under the name the build gives it");

namespace {

bool isExecutableFile(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

fs::path FilesExtensionStatus::extensionFolder() {
  const char* override = std::getenv(std::string(folderVariable).c_str());
  if (override && *override) return fs::path(override);
  return fs::path(PALVEX_NAUTILUS_EXTENSION_DIR);
}

fs::path FilesExtensionStatus::ownModulePath() { return extensionFolder() / std::string(moduleFileName); }

bool FilesExtensionStatus::moduleInstalled(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

fs::path FilesExtensionStatus::helperExecutable() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path beside = program.parent_path() / std::string(helperName);
    if (isExecutableFile(beside)) return beside;
    // Only a program that runs from the build tree takes the helper from
    // there: an installed program never runs what lies at that old path.
    const fs::path tree = fs::weakly_canonical(PALVEX_BUILD_TREE, error);
    const bool inTree = !error && tree.has_relative_path() &&
                        std::mismatch(tree.begin(), tree.end(), program.begin(), program.end()).first == tree.end();
    if (inTree && isExecutableFile(PALVEX_EXTCTL_BUILD_PATH)) return PALVEX_EXTCTL_BUILD_PATH;
  }
  return PALVEX_EXTCTL_INSTALL_PATH;
}

std::optional<ProcessRunner::Output> FilesExtensionStatus::runHelperAt(const fs::path& helper,
                                                                       const std::vector<std::string>& arguments,
                                                                       std::stop_token stop) {
  ProcessRunner::Options options;
  options.executable = FileURL::path(helper.string(), false);
  options.arguments = arguments;
  std::error_code error;
  options.workingDirectory = FileURL::path(fs::temp_directory_path(error).string(), true);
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
      readEnabled_(dependencies.readEnabled ? std::move(dependencies.readEnabled)
                                            : std::function<bool()>([] { return moduleInstalled(ownModulePath()); })),
      runHelper_(dependencies.runHelper ? std::move(dependencies.runHelper)
                                        : RunHelper([](const std::vector<std::string>& arguments, std::stop_token stop) {
                                            return runHelperAt(helperExecutable(), arguments, std::move(stop));
                                          })),
      postToMain_(dependencies.postToMain ? std::move(dependencies.postToMain) : PostToMain(postToMainContext)),
      startWork_(std::move(dependencies.startWork)),
      self_(std::make_shared<FilesExtensionStatus*>(this)) {
  if (!startWork_) startWork_ = [this](BackgroundTasks::Work work) { tasks_.start(std::move(work)); };
  enabled_ = readEnabled_();
}

FilesExtensionStatus::~FilesExtensionStatus() { *self_ = nullptr; }

void FilesExtensionStatus::refresh() {
  const bool enabled = readEnabled_();
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Log::app().info(std::string("Files extension enabled: ") + (enabled ? "true" : "false"));
  observers_.notify(enabled_);
}

void FilesExtensionStatus::toggle() {
  const bool target = !enabled_;
  std::weak_ptr<FilesExtensionStatus*> weak = self_;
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
  settling_.push_back(scheduler_->schedule(settleTime, [weak, target, helperSucceeded] {
    auto self = weak.lock();
    if (!self || !*self) return;
    FilesExtensionStatus& status = **self;
    status.refresh();
    if (!helperSucceeded || status.enabled_ != target) status.openManagementInterface();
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
  if (polling_) return;
  polling_ = true;
  interval_ = interval;
  schedulePoll();
}

void FilesExtensionStatus::stopPolling() {
  polling_ = false;
  poll_.cancel();
}

void FilesExtensionStatus::schedulePoll() {
  std::weak_ptr<FilesExtensionStatus*> weak = self_;
  poll_ = scheduler_->schedule(interval_, [weak] {
    auto self = weak.lock();
    if (!self || !*self || !(*self)->polling_) return;
    (*self)->refresh();
    if ((*self)->polling_) (*self)->schedulePoll();
  });
}

}  // namespace palvex
