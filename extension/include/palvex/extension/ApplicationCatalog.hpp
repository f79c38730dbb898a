#pragma once

// Which installed applications the menus can rely on: the actions that cannot
// run because none of the applications they need is installed, and the
// applications that can open a file, default first. Applications are found
// through their desktop files (GIO); a stored application identifier names
// its desktop file by the platform's one rule (DesktopApplications::installed):
// through the known-application table, as a desktop-file ID
// ("org.gnome.eog.desktop" or "org.gnome.eog"), or as a path.
// One shared instance serves each program; lookups can be supplied for tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/menu/MenuComposeSources.hpp"
#include "palvex/core/menu/MenuModel.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// One installed application as the desktop database describes it.
struct InstalledApplication {
  FileURL url;                             // its desktop file
  std::string identifier;                  // desktop-file ID; empty when it cannot be read
  std::optional<std::string> displayName;  // the full display name, when it has one
  std::optional<std::string> name;         // the "Name" of the desktop file

  bool operator==(const InstalledApplication&) const = default;
};

class ApplicationCatalog {
 public:
  // The desktop file of the application stored as `bundleIdentifier`, or none.
  using ApplicationURLLookup = std::function<std::optional<FileURL>(std::string_view bundleIdentifier)>;
  // The applications that can open a file, in the desktop's order.
  using ApplicationsLookup = std::function<std::vector<InstalledApplication>(const FileURL&)>;
  // The file's default application, or none.
  using DefaultApplicationLookup = std::function<std::optional<InstalledApplication>(const FileURL&)>;
  // The name shown for an application's desktop file.
  using DisplayNameLookup = std::function<std::string(const FileURL&)>;
  // Whether the companion application of a companion word is installed.
  using CompanionLookup = std::function<bool(std::string_view word)>;

  // Lookups left empty use the desktop database through GIO.
  struct Lookups {
    ApplicationURLLookup applicationURL;
    ApplicationsLookup applications;
    DefaultApplicationLookup defaultApplication;
    DisplayNameLookup displayName;
    CompanionLookup companionInstalled;
  };

  // How long an answer of unavailableActions is reused.
  static constexpr std::chrono::seconds cacheLifetime{60};
  // How many applications the menu's resolver lists.
  static constexpr std::size_t resolverLimit = 6;

  explicit ApplicationCatalog(Lookups lookups = {}, std::function<Date()> now = {});
  ApplicationCatalog(const ApplicationCatalog&) = delete;
  ApplicationCatalog& operator=(const ApplicationCatalog&) = delete;

  // The program's instance, made on first use with the GIO lookups; never destroyed.
  static ApplicationCatalog& shared();

  // The actions of `registry` that need applications of which none is
  // installed. The answer is reused for cacheLifetime whatever the registry.
  std::set<ActionID> unavailableActions(const ActionRegistry& registry);
  // Drops the reused answer, so that the next unavailableActions computes it
  // afresh (an application was installed or removed). An answer being
  // computed while this runs is returned to its caller but not kept. Any
  // thread.
  void invalidate();

  // The companion words of `registry`'s actions whose application is not
  // installed. The answer is reused for cacheLifetime whatever the registry.
  std::set<std::string> missingCompanions(const ActionRegistry& registry);

  // What composing a menu needs of the installed applications: the
  // resolver, the unavailable actions and the missing companions (both
  // cached as above). Any thread.
  MenuApplicationFacts facts(const ActionRegistry& registry);

  // At most `limit` applications that can open `url`: the default one first,
  // then the others in the desktop's order, each identifier once (first
  // occurrence wins); applications whose identifier cannot be read are skipped.
  std::vector<ApplicationChoice> recommendedApplications(const FileURL& url, std::size_t limit) const;

  // The supplier for the compose options: the recommended applications of
  // the context's first URL (resolverLimit of them), none without a URL. It
  // calls this catalogue, which must outlive it.
  ApplicationSupplier resolver() const;

  std::optional<FileURL> applicationURL(std::string_view bundleIdentifier) const {
    return lookups_.applicationURL(bundleIdentifier);
  }
  std::string displayName(const FileURL& url) const { return lookups_.displayName(url); }

  // The GIO lookups the defaults are made of.
  static std::optional<FileURL> desktopApplicationURL(std::string_view bundleIdentifier);
  static std::vector<InstalledApplication> desktopApplications(const FileURL& url);
  static std::optional<InstalledApplication> desktopDefaultApplication(const FileURL& url);
  static std::string desktopDisplayName(const FileURL& url);
  // True when some application handles the companion word's URL scheme.
  static bool desktopCompanionInstalled(std::string_view word);

 private:
  Lookups lookups_;
  std::function<Date()> now_;
  mutable std::mutex lock_;
  std::optional<std::set<ActionID>> unavailableCache_;
  std::optional<Date> unavailableCacheDate_;  // none: never computed
  std::uint64_t unavailableGeneration_ = 0;   // counts invalidate() calls
  std::optional<std::set<std::string>> companionCache_;
  std::optional<Date> companionCacheDate_;
};

}  // namespace palvex
