/*
 * Wires a real FilesExtensionStatus and a real PermissionCenter to dependencies that read and
 * write this object's own fields, so a test steers both models through those fields and reads back
 * what they did. Both models post into the same queue, in call order, and runPosted() drains it.
 * The stored lambdas capture `this`, so the object must stay at its address and outlive any use of
 * the models.
 */
#include "palvex/testing/ScriptedModels.hpp"

namespace palvex::testing {

ScriptedModels::ScriptedModels() {
  auto post = [this](std::function<void()> work) { posted.push_back(std::move(work)); };
  auto now = [](BackgroundTasks::Work work) { work({}); };

  FilesExtensionStatus::Dependencies status;
  status.scheduler = scheduler;
  status.readState = [this] {
    if (!installed) return FilesExtensionState::notInstalled;
    return loaded ? FilesExtensionState::on : FilesExtensionState::installedNotLoaded;
  };
  status.runHelper = [](const std::vector<std::string>&, std::stop_token) {
    return std::optional<ProcessRunner::Output>(ProcessRunner::Output{});
  };
  status.postToMain = post;
  status.startWork = now;
  extension = std::make_shared<FilesExtensionStatus>(std::move(status));
  extension->setManagementInterface([this] { ++dialogsOpened; });

  PermissionCenter::Dependencies center;
  center.ownExtensionPath = ownPath;
  // Needs at least one argument. With `exitCodes` holding {"-r", 1}, a command starting with "-r"
  // reports 1, and one without an entry keeps the default exit code.
  center.run = [this](const std::vector<std::string>& arguments, std::stop_token) {
    ProcessRunner::Output output;
    if (arguments.front() == "-m") {
      if (!listings.empty()) {
        output.standardOutput = listings.front();
        listings.pop_front();
      }
    } else if (auto code = exitCodes.find(arguments.front()); code != exitCodes.end()) {
      output.exitCode = code->second;
    }
    return std::optional<ProcessRunner::Output>(output);
  };
  center.notificationSettings = [this] { return notifications; };
  center.terminateApplications = [this](const std::string& id, std::stop_token) { terminated.push_back(id); };
  center.notificationSettingsCommand = [this] { return settingsCommand; };
  center.launch = [this](const std::vector<std::string>& command) { launched.push_back(command); };
  center.postToMain = post;
  center.startWork = now;
  permissions = std::make_shared<PermissionCenter>(std::move(center));
}

void ScriptedModels::runPosted() {
  // Posted work may post more, so the loop goes on until a round adds nothing. Each batch is moved
  // out first, since a push_back during the walk could invalidate its iterators.
  while (!posted.empty()) {
    auto work = std::move(posted);
    posted.clear();
    for (auto& item : work) item();
  }
}

std::string ScriptedModels::line(char mark, const std::string& path) {
  return std::string(1, mark) + "    com.tomsel.palvex.finder(1)\t-\t-\t" + path + "\n";
}

}  // namespace palvex::testing
