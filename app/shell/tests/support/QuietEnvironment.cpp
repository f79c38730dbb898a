/*
 * The helpers here assemble an AppEnvironment whose outside contacts are replaced by stubs that
 * answer "no" or "nothing". A test first gets options from quietEnvironmentOptions, may adjust
 * them, and hands them to makeQuietEnvironment, which adds the remaining stubs and the empty
 * open-with store.
 */
#include "QuietEnvironment.hpp"

#include <filesystem>
#include <functional>
#include <string_view>

#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/InstalledApplications.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/stores/OpenAppStore.hpp"
#include "palvex/support/CredentialStore.hpp"

namespace palvex::testing {

namespace {

// Each confirmation is answered with false at once, so a test never waits for a person.
class NoPanels final : public HostPanels {
 public:
  bool confirm(const std::string&, const std::string&, const std::string&, bool, std::stop_token) override {
    return false;
  }
};

class NoConflicts final : public ConflictPrompting {
 public:
  ConflictAnswer decide(const FileURL&, std::int64_t, std::stop_token) override { return {}; }
};

}  // namespace

AppEnvironment::Options quietEnvironmentOptions(std::shared_ptr<Scheduler> scheduler) {
  AppEnvironment::Options options;
  options.companionMonitor.scheduler = std::move(scheduler);
  options.companionMonitor.probe = [](const std::string&) { return false; };
  options.companionMonitor.open = [] { return false; };
  options.companionMonitor.openWebPage = [](std::string_view) { return false; };
  // The callback is dropped and an empty handle returned, so no change of applications is ever
  // reported.
  options.companionMonitor.watchApplications = [](std::function<void()>) { return std::shared_ptr<void>(); };
  return options;
}

std::shared_ptr<OpenAppStore> emptyOpenAppStore(const FileURL& container, std::shared_ptr<Scheduler> scheduler) {
  // Both lookups return an empty optional, whichever name or path is asked for.
  return std::make_shared<OpenAppStore>(
      container, std::make_shared<ConfigurationPublisher>(std::move(scheduler), [] {}),
      [](std::string_view) { return std::optional<std::filesystem::path>(); },
      [](const std::filesystem::path&) { return std::optional<InstalledApplications::Entry>(); });
}

std::unique_ptr<AppEnvironment> makeQuietEnvironment(const FileURL& container, std::shared_ptr<Scheduler> scheduler,
                                                     AppEnvironment::Options options, ExecutorRegistry executors) {
  // The scheduler given here reaches just the open-with store. The companion monitor uses the one
  // already in the options, so a test that wants a single clock must pass the same scheduler to
  // both functions.
  return std::make_unique<AppEnvironment>(
      container, std::make_shared<InMemoryLoginItem>(), std::move(executors), std::make_shared<NoPanels>(),
      std::make_shared<NoConflicts>(), std::make_shared<InMemoryCredentialStore>(), nullptr,
      emptyOpenAppStore(container, std::move(scheduler)), std::make_shared<NoCompanions>(),
      [](const ActionFeedback&) {}, std::move(options));
}

}  // namespace palvex::testing
