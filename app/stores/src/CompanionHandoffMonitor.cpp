#include "palvex/stores/CompanionHandoffMonitor.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "palvex/platform/DesktopApplications.hpp"
#include "palvex/stores/InstalledApplications.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

std::vector<std::uint64_t> versionParts(std::string_view version) {
  std::vector<std::uint64_t> parts;
  while (true) {
    const auto dot = version.find('.');
    const auto part = version.substr(0, dot);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    parts.push_back(error == std::errc() && end == part.data() + part.size() ? number : 0);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

bool CompanionHandoffMonitor::versionReaches(std::string_view version, std::string_view minimum) {
  auto have = versionParts(version);
  auto need = versionParts(minimum);
  const auto length = std::max(have.size(), need.size());
  have.resize(length, 0);
  need.resize(length, 0);
  return have >= need;
}

CompanionHandoffMonitor::CompanionHandoffMonitor(const FileURL& container,
                                                 std::shared_ptr<ConfigurationPublisher> publisher,
                                                 Environment environment)
    : file_(CompanionSnapshot::fileName, container, std::move(publisher)), environment_(std::move(environment)) {
  snapshot_ = file_.load(CompanionSnapshot()).value;
}

void CompanionHandoffMonitor::check() {
  if (isChecking_) return;
  isChecking_ = true;
  struct Done {
    bool& checking;
    ~Done() { checking = false; }
  } done{isChecking_};

  try {
    CompanionInstallation found;
    try {
      found = environment_.locate();
    } catch (...) {
      found = {};  // a lookup that fails finds nothing
    }
    const bool installed =
        found.isInstalled && found.version && versionReaches(*found.version, deepLinkMinimumVersion);
    bool enabled = false;
    if (installed) {
      try {
        enabled = environment_.probe(std::string(finderExtensionBundleIdentifier));
      } catch (...) {
        enabled = false;  // a probe that cannot run counts as not enabled
      }
    }
    CompanionStatus status{installed, enabled, found.version, environment_.now()};

    const auto& stored = snapshot_.bundlet;
    const bool changed = snapshot_.schemaVersion != CompanionSnapshot::currentSchemaVersion ||
                         stored.isInstalled != status.isInstalled ||
                         stored.isExtensionEnabled != status.isExtensionEnabled || stored.version != status.version;
    if (!changed) return;

    snapshot_.schemaVersion = CompanionSnapshot::currentSchemaVersion;
    snapshot_.bundlet = std::move(status);
    file_.save(snapshot_);
    Log::app().info(std::string("Bundlet hand-off: installed=") + flag(snapshot_.bundlet.isInstalled) +
                    " extension=" + flag(snapshot_.bundlet.isExtensionEnabled));
    observers_.notify(snapshot_);
  } catch (...) {
    // Only a failed allocation gets here; the next check tries again.
  }
}

void CompanionHandoffMonitor::start() {
  scheduleLoop();
  if (watch_) return;
  watch_ = environment_.watchApplications(
      [this] { siblingLaunchedOrQuit(std::string(siblingBundleIdentifier)); });
}

void CompanionHandoffMonitor::scheduleLoop() {
  loop_ = environment_.scheduler->schedule(checkInterval, [this] {
    check();
    scheduleLoop();
  });
}

void CompanionHandoffMonitor::siblingLaunchedOrQuit(const std::optional<std::string>& bundleIdentifier) {
  if (!bundleIdentifier || *bundleIdentifier != siblingBundleIdentifier) return;
  eventChecks_.cancel();
  scheduleEventCheck(0);
}

void CompanionHandoffMonitor::scheduleEventCheck(std::size_t step) {
  if (step >= environment_.eventDelays.size()) return;
  eventChecks_ = environment_.scheduler->schedule(environment_.eventDelays[step], [this, step] {
    check();
    scheduleEventCheck(step + 1);
  });
}

void CompanionHandoffMonitor::openBundlet() {
  try {
    if (environment_.open()) return;
    if (!environment_.openWebPage(productPage)) Log::app().error("Could not open the archive companion's web page");
  } catch (...) {
    // opening is a courtesy; nothing to report
  }
}

CompanionInstallation CompanionLive::locate() {
  const auto ids = InstalledApplications::desktopFileIDs(CompanionHandoffMonitor::siblingBundleIdentifier);
  std::optional<DesktopApplication> application = DesktopApplications::handler(CompanionHandoffMonitor::urlScheme);
  if (application && std::find(ids.begin(), ids.end(), application->id) == ids.end()) application.reset();
  for (auto id = ids.begin(); !application && id != ids.end(); ++id) application = DesktopApplications::find(*id);
  if (!application) return {};
  std::string component = application->id;
  if (component.ends_with(".desktop")) component.resize(component.size() - std::string_view(".desktop").size());
  return {true, DesktopApplications::releaseVersion(component)};
}

bool CompanionLive::probe(const std::string&) { return false; }

bool CompanionLive::open() {
  const auto file = InstalledApplications::applicationFile(CompanionHandoffMonitor::siblingBundleIdentifier);
  if (!file) return false;
  if (!DesktopApplications::launch(*file)) Log::app().error("Could not start the archive companion");
  return true;
}

std::shared_ptr<void> CompanionLive::watchApplications(std::function<void()> onChange) {
  return std::make_shared<DesktopApplications::ChangeObservation>(
      DesktopApplications::observeChanges(std::move(onChange)));
}

}  // namespace palvex
