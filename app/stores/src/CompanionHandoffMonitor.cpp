/*
 * Keeps a stored snapshot of whether the sibling application is installed in a recent enough
 * version and whether its extension is enabled, and tells observers when that changes. A repeating
 * timer and an application watch, both set up by start(), lead to check(), which looks again and
 * compares with the snapshot. A launch or quit sets off a short series of checks, replacing the
 * series before it. Opening the application is separate and changes no state. The CompanionLive
 * functions at the end do the locating, launching and watching through the platform's application
 * helpers.
 */
#include "palvex/stores/CompanionHandoffMonitor.hpp"

#include <utility>

#include "palvex/platform/DesktopApplications.hpp"
#include "palvex/stores/InstalledApplications.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

bool CompanionHandoffMonitor::versionReaches(std::string_view version, std::string_view minimum) {
  return Companion::versionReaches(version, minimum);
}

CompanionHandoffMonitor::CompanionHandoffMonitor(const FileURL& container,
                                                 std::shared_ptr<ConfigurationPublisher> publisher,
                                                 Environment environment)
    : file_(CompanionSnapshot::fileName, container, std::move(publisher)), environment_(std::move(environment)) {
  snapshot_ = file_.load(CompanionSnapshot()).value;
}

void CompanionHandoffMonitor::reloadIfUnreadable() {
  // Observers are not told of a reload here. check() calls this first, so it compares against the
  // reloaded snapshot.
  if (auto stored = file_.reloadIfUnreadable()) snapshot_ = std::move(*stored);
}

void CompanionHandoffMonitor::check() {
  // An observer that calls check() from its notification lands here and returns, as the flag is
  // still set.
  if (isChecking_) return;
  isChecking_ = true;
  struct Done {
    bool& checking;
    // Clears the flag on every way out, early return and exception included; left set, it would
    // block all later checks.
    ~Done() { checking = false; }
  } done{isChecking_};

  try {
    reloadIfUnreadable();
    CompanionInstallation found;
    try {
      found = environment_.locate();
    } catch (...) {
      found = {};  // a lookup that fails finds nothing
    }
    // An application without a version counts as not installed, and testing the version first
    // keeps the dereference valid.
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
    // The version is kept even when it is too low, so moving between two such versions still
    // counts as a change.
    CompanionStatus status{installed, enabled, found.version, environment_.now()};

    const auto& stored = snapshot_.bundlet;
    // The time of the check is left out of the comparison; with it, nearly every check would write
    // the file and notify.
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
  // Each call is scheduled after the previous check has ended, so checks of this loop do not
  // overlap.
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

// Walks the delays one by one, each counted from the check before it. With three delays, steps 0,
// 1 and 2 check and step 3 returns.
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
  const auto application = InstalledApplications::SchemeApplicationLookup().find(
      CompanionHandoffMonitor::siblingBundleIdentifier, CompanionHandoffMonitor::urlScheme);
  if (!application) return {};
  return {true, InstalledApplications::releaseVersion(*application)};
}

bool CompanionLive::probe(const std::string&) { return false; }

bool CompanionLive::open() {
  const auto file = InstalledApplications::applicationFile(CompanionHandoffMonitor::siblingBundleIdentifier);
  if (!file) return false;
  if (!DesktopApplications::launch(*file)) Log::app().error("Could not start the archive companion");
  // True means an application file was found, even if launching failed, so openBundlet() then
  // opens no web page.
  return true;
}

std::shared_ptr<void> CompanionLive::watchApplications(std::function<void()> onChange) {
  return std::make_shared<DesktopApplications::ChangeObservation>(
      DesktopApplications::observeChanges(std::move(onChange)));
}

}  // namespace palvex
