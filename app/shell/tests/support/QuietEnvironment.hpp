#pragma once

// Pieces the shell tests build an environment from when the desktop's
// companions and installed applications must stay out of the way: nothing is
// installed, probed, opened or watched.

#include <memory>
#include <optional>
#include <string>

#include "palvex/platform/Scheduler.hpp"
#include "palvex/shell/AppEnvironment.hpp"

namespace palvex::testing {

// No companion is installed; opening one does nothing.
class NoCompanions final : public CompanionLocating {
 public:
  std::optional<FileURL> installedURL(CompanionApp) override { return std::nullopt; }
  std::optional<std::string> installedVersion(CompanionApp) override { return std::nullopt; }
  void open(const std::string&, const FileURL&) override {}
  void open(const std::string&) override {}
  void openApplication(const FileURL&) override {}
};

// Options whose companion monitor runs on `scheduler` and finds, opens and
// watches nothing.
AppEnvironment::Options quietEnvironmentOptions(std::shared_ptr<Scheduler> scheduler);

// The open-with store in `container`, publishing on `scheduler`, that finds
// no installed application.
std::shared_ptr<OpenAppStore> emptyOpenAppStore(const FileURL& container, std::shared_ptr<Scheduler> scheduler);

// An environment in `container` with `executors` (by default none), prompts
// that decline, keys in memory, no progress and no notices, over `options`.
std::unique_ptr<AppEnvironment> makeQuietEnvironment(const FileURL& container, std::shared_ptr<Scheduler> scheduler,
                                                     AppEnvironment::Options options,
                                                     ExecutorRegistry executors = ExecutorRegistry({}));

}  // namespace palvex::testing
