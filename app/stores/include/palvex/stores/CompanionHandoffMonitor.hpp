#pragma once

// Keeps "companions.json" true to the machine: whether the archive companion
// application is installed in a version that takes hand-offs, which version,
// and whether its file-manager extension is on. Checks at start, on every
// activation, every minute, and 3 s and 23 s after the installed applications
// change; writes the document only when the answer changed, which makes the
// extension hide or show the archive actions. Main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/channel/CompanionApp.hpp"
#include "palvex/core/channel/CompanionSnapshot.hpp"
#include "palvex/platform/DesktopApplications.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/ConfigurationFile.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// What is installed of the companion.
struct CompanionInstallation {
  bool isInstalled = false;
  std::optional<std::string> version;  // the installed version, when known
  bool operator==(const CompanionInstallation&) const = default;
};

// The live lookups, over the desktop's application entries.
namespace CompanionLive {
// The companion's desktop entry: the handler of its URL scheme when that is
// the companion's own entry, else its entry by ID; the version from its
// AppStream metadata.
CompanionInstallation locate();
// The companion has no file-manager extension for this desktop, so it is
// never enabled.
bool probe(const std::string& extensionIdentifier);
// Starts the companion; false when it is not installed (a start that fails
// is logged and still counts as installed).
bool open();
// Follows the changes of the installed applications while the handle lives.
std::shared_ptr<void> watchApplications(std::function<void()> onChange);
}  // namespace CompanionLive

struct CompanionHandoffEnvironment {
  // Finds the companion.
  std::function<CompanionInstallation()> locate = CompanionLive::locate;
  // Whether the extension with this identifier is enabled.
  std::function<bool(const std::string& extensionIdentifier)> probe = CompanionLive::probe;
  // Starts the companion; false when it is not installed.
  std::function<bool()> open = CompanionLive::open;
  // Opens an https page in the user's browser; false when it could not.
  std::function<bool(std::string_view url)> openWebPage = DesktopApplications::openWebPage;
  // Calls the function whenever the installed applications change, until the
  // returned handle is dropped.
  std::function<std::shared_ptr<void>(std::function<void()>)> watchApplications = CompanionLive::watchApplications;
  std::shared_ptr<Scheduler> scheduler = MainContextScheduler::shared();
  std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
  // Waits before the checks that follow a change of the installed applications.
  std::vector<std::chrono::milliseconds> eventDelays = {std::chrono::seconds(3), std::chrono::seconds(20)};
};

class CompanionHandoffMonitor {
 public:
  static constexpr std::string_view siblingBundleIdentifier = Companion::bundleIdentifier(CompanionApp::bundlet);
  static constexpr std::string_view urlScheme = Companion::urlScheme(CompanionApp::bundlet);
  static constexpr std::string_view finderExtensionBundleIdentifier =
      *Companion::finderExtensionBundleIdentifier(CompanionApp::bundlet);
  // The maker's page about the companion, opened when it is not installed.
  static constexpr std::string_view productPage = Companion::productURL(CompanionApp::bundlet);
  // Older versions take no hand-offs and count as not installed.
  static constexpr std::string_view deepLinkMinimumVersion = *Companion::deepLinkMinimumVersion(CompanionApp::bundlet);
  static constexpr std::chrono::seconds checkInterval{60};

  using WatchHandle = std::shared_ptr<void>;
  using Environment = CompanionHandoffEnvironment;

  // Loads the document (the schema-2 default, nothing installed, when it is
  // missing or corrupt). Writes nothing.
  CompanionHandoffMonitor(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher,
                          Environment environment = Environment());
  CompanionHandoffMonitor(const CompanionHandoffMonitor&) = delete;
  CompanionHandoffMonitor& operator=(const CompanionHandoffMonitor&) = delete;

  const CompanionSnapshot& snapshot() const { return snapshot_; }
  bool isArchiveHandedOff() const { return snapshot_.isArchiveHandedOff(); }
  std::set<ActionID> hiddenActions() const { return snapshot_.hiddenActions(); }
  bool isChecking() const { return isChecking_; }

  // Finds the companion's state and saves it when installed, enabled or
  // version differ from the snapshot (or the snapshot is of an older schema).
  // A check asked for while one runs is dropped. Never throws.
  void check();
  // Checks every minute from now on (a second call restarts the minute) and
  // watches the installed applications (once, however often it is called).
  void start();
  // Schedules the checks that follow a launch, quit, install or removal of
  // the companion; any other identifier does nothing. A second call while
  // checks are pending starts the series again.
  void siblingLaunchedOrQuit(const std::optional<std::string>& bundleIdentifier);
  // Starts the companion, or opens its product page when it is not
  // installed. Never throws; failures are logged.
  void openBundlet();

  const ConfigurationFile<CompanionSnapshot>& file() const { return file_; }

  [[nodiscard]] Observation observe(Observers<CompanionSnapshot>::Callback callback) {
    return observers_.add(std::move(callback));
  }

  // Whether a dotted version reaches another (Companion::versionReaches:
  // "1.10" > "1.9"; missing parts count as 0; a part that is no number
  // counts as 0 as well).
  static bool versionReaches(std::string_view version, std::string_view minimum);

 private:
  // Takes the stored document as the value when the last load could not read
  // it and it can be read now (see ConfigurationFile); called before a change.
  void reloadIfUnreadable();
  void scheduleLoop();
  void scheduleEventCheck(std::size_t step);

  CompanionSnapshot snapshot_;
  ConfigurationFile<CompanionSnapshot> file_;
  Environment environment_;
  ScheduledCall loop_;
  ScheduledCall eventChecks_;
  WatchHandle watch_;
  bool isChecking_ = false;
  Observers<CompanionSnapshot> observers_;
};

}  // namespace palvex
