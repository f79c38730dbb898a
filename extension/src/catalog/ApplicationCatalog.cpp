/*
 * Tells the menus which actions lack an application, which companions are missing and which
 * applications can open a file. Every question goes through a replaceable lookup function, with
 * the desktop's own as the default. The two sets of missing things are cached for a limited time
 * under one lock, while the lookups themselves run unlocked. Both caches share a generation
 * number, which an invalidation raises so that an answer begun earlier is not stored. Application
 * choices are worked out afresh on each request.
 */
#include "palvex/extension/ApplicationCatalog.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <utility>

#include "palvex/core/catalogue/KnownApplication.hpp"
#include "palvex/platform/DesktopApplications.hpp"

namespace palvex {

namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct GFree {
  void operator()(gpointer data) const { g_free(data); }
};
using OwnedText = std::unique_ptr<char, GFree>;

// Gives nothing for an entry without a desktop file, because the file's URL is part of the record.
// Empty names are left unset, so that recommendedApplications moves on to its next source for a
// name. All text is copied, so the result does not depend on info.
std::optional<InstalledApplication> record(GAppInfo* info) {
  if (info == nullptr || !G_IS_DESKTOP_APP_INFO(info)) return std::nullopt;
  const char* fileName = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
  if (fileName == nullptr) return std::nullopt;
  auto url = FileURL::fromPath(fileName);
  if (!url) return std::nullopt;
  InstalledApplication application;
  application.url = *url;
  if (const char* id = g_app_info_get_id(info)) application.identifier = id;
  if (const char* display = g_app_info_get_display_name(info); display != nullptr && *display != '\0')
    application.displayName = display;
  if (const char* name = g_app_info_get_name(info); name != nullptr && *name != '\0') application.name = name;
  return application;
}

// The content type a file's name suggests; folders are "inode/directory".
// Only the name is looked at: nothing is read from disk.
std::string contentType(const FileURL& url) {
  if (url.isDirectory()) return "inode/directory";
  OwnedText type(g_content_type_guess(url.lastPathComponent().c_str(), nullptr, 0, nullptr));
  return type ? std::string(type.get()) : std::string("application/octet-stream");
}

}  // namespace

// Fills each empty lookup separately, so a caller may replace one and keep the others, and the
// methods can call them without testing.
ApplicationCatalog::ApplicationCatalog(Lookups lookups, std::function<Date()> now)
    : lookups_(std::move(lookups)), now_(std::move(now)) {
  if (!lookups_.applicationURL) lookups_.applicationURL = &desktopApplicationURL;
  if (!lookups_.applications) lookups_.applications = &desktopApplications;
  if (!lookups_.defaultApplication) lookups_.defaultApplication = &desktopDefaultApplication;
  if (!lookups_.displayName) lookups_.displayName = &desktopDisplayName;
  if (!lookups_.companionInstalled) lookups_.companionInstalled = &desktopCompanionInstalled;
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

ApplicationCatalog& ApplicationCatalog::shared() {
  // Never destroyed: menus may still ask while the program shuts down.
  static ApplicationCatalog* const instance = new ApplicationCatalog();
  return *instance;
}

// An action needs just one of its required applications: with A and B listed and only B installed,
// it stays available. An action that lists none is never reported.
std::set<ActionID> ApplicationCatalog::unavailableActions(const ActionRegistry& registry) {
  std::uint64_t generation = 0;
  {
    std::lock_guard guard(lock_);
    if (unavailableCache_ && unavailableCacheDate_ && now_() - *unavailableCacheDate_ < cacheLifetime)
      return *unavailableCache_;
    // Read under the same lock as the cache test, so any invalidation after this point shows up as
    // a different number.
    generation = unavailableGeneration_;
  }
  // The lookups run without the lock; two callers may both compute, and the
  // later answer stays.
  std::set<ActionID> unavailable;
  for (const auto& definition : registry.all()) {
    if (definition.requiredApplications.empty()) continue;
    bool found = false;
    for (const auto& identifier : definition.requiredApplications) {
      if (lookups_.applicationURL(identifier)) {
        found = true;
        break;
      }
    }
    if (!found) unavailable.insert(definition.id);
  }
  std::lock_guard guard(lock_);
  // Computed from lookups that an invalidation meanwhile said are out of date.
  if (generation != unavailableGeneration_) return unavailable;
  unavailableCache_ = unavailable;
  // The lifetime counts from the end of the lookups, not from their start.
  unavailableCacheDate_ = now_();
  return unavailable;
}

// One increment covers both caches, so a computation of either kind that is still running will not
// store its result.
void ApplicationCatalog::invalidate() {
  std::lock_guard guard(lock_);
  ++unavailableGeneration_;
  unavailableCache_.reset();
  unavailableCacheDate_.reset();
  companionCache_.reset();
  companionCacheDate_.reset();
}

std::set<std::string> ApplicationCatalog::missingCompanions(const ActionRegistry& registry) {
  std::uint64_t generation = 0;
  {
    std::lock_guard guard(lock_);
    if (companionCache_ && companionCacheDate_ && now_() - *companionCacheDate_ < cacheLifetime)
      return *companionCache_;
    generation = unavailableGeneration_;
  }
  // Collected as a set first, so a companion shared by several actions is looked up once.
  std::set<std::string> words;
  for (const auto& definition : registry.all()) {
    if (definition.companion) words.insert(*definition.companion);
  }
  std::set<std::string> missing;
  for (const auto& word : words) {
    if (!lookups_.companionInstalled(word)) missing.insert(word);
  }
  // An outdated answer still goes to this caller, but the next call computes it again.
  std::lock_guard guard(lock_);
  // An invalidation meanwhile means the answer may be out of date already.
  if (generation == unavailableGeneration_) {
    companionCache_ = missing;
    companionCacheDate_ = now_();
  }
  return missing;
}

// The resolver placed here captures this catalog, so the facts must not be used after it is
// destroyed.
MenuApplicationFacts ApplicationCatalog::facts(const ActionRegistry& registry) {
  MenuApplicationFacts facts;
  facts.applications = resolver();
  facts.unavailable = unavailableActions(registry);
  facts.missingCompanions = missingCompanions(registry);
  return facts;
}

bool ApplicationCatalog::desktopCompanionInstalled(std::string_view word) {
  return DesktopApplications::handler(word).has_value();
}

// Puts the default application first and keeps the lookup's order for the rest: A, B, C with
// default B becomes B, A, C, and a limit of 2 leaves B, A.
std::vector<ApplicationChoice> ApplicationCatalog::recommendedApplications(const FileURL& url,
                                                                          std::size_t limit) const {
  std::vector<InstalledApplication> applications = lookups_.applications(url);
  if (auto fallback = lookups_.defaultApplication(url)) {
    // Removes the default's own entry before it is put in front. Empty identifiers are not
    // compared, or unrelated entries without one would count as the same application.
    std::erase_if(applications, [&](const InstalledApplication& application) {
      return application.url == fallback->url ||
             (!fallback->identifier.empty() && application.identifier == fallback->identifier);
    });
    applications.insert(applications.begin(), std::move(*fallback));
  }
  std::vector<ApplicationChoice> choices;
  std::set<std::string> taken;
  for (const auto& application : applications) {
    // Tested before adding, so a limit of 0 gives an empty list, and skipped entries do not use up
    // the limit.
    if (choices.size() >= limit) break;
    // Of several entries with the same identifier the first wins, which keeps the default ahead of
    // its duplicates.
    if (application.identifier.empty() || !taken.insert(application.identifier).second) continue;
    std::string name;
    if (application.displayName) {
      name = *application.displayName;
    } else if (application.name) {
      name = *application.name;
    } else {
      // With no usable name, the file name serves: "org.example.Editor.desktop" becomes
      // "org.example.Editor".
      name = application.url.lastPathComponent();
      if (name.ends_with(kDesktopSuffix)) name.resize(name.size() - kDesktopSuffix.size());
    }
    choices.push_back(ApplicationChoice{application.identifier, std::move(name)});
  }
  return choices;
}

// Only the first URL of the context decides the choices, even when several items are selected.
ApplicationSupplier ApplicationCatalog::resolver() const {
  return [this](ApplicationSource, const PalvexContext& context) -> std::vector<ApplicationChoice> {
    const auto urls = context.urls();
    if (urls.empty()) return {};
    return recommendedApplications(urls.front(), resolverLimit);
  };
}

std::optional<FileURL> ApplicationCatalog::desktopApplicationURL(std::string_view bundleIdentifier) {
  const auto application = DesktopApplications::installed(bundleIdentifier, desktopFileIDs(bundleIdentifier));
  if (!application) return std::nullopt;
  return FileURL::fromPath(application->file.native());
}

std::vector<InstalledApplication> ApplicationCatalog::desktopApplications(const FileURL& url) {
  std::vector<InstalledApplication> applications;
  // The list and its references belong to us. The records hold copies, so both can be freed after
  // the loop.
  GList* list = g_app_info_get_all_for_type(contentType(url).c_str());
  for (GList* node = list; node != nullptr; node = node->next) {
    if (auto application = record(G_APP_INFO(node->data))) applications.push_back(std::move(*application));
  }
  g_list_free_full(list, g_object_unref);
  return applications;
}

// Without a default, info is null: record turns that into no result, and the smart pointer
// releases nothing.
std::optional<InstalledApplication> ApplicationCatalog::desktopDefaultApplication(const FileURL& url) {
  GObjectPtr<GAppInfo> info(g_app_info_get_default_for_type(contentType(url).c_str(), FALSE));
  return record(info.get());
}

// Falls back to the file name without its suffix when the file cannot be read as an application or
// has an empty name.
std::string ApplicationCatalog::desktopDisplayName(const FileURL& url) {
  if (auto application = DesktopApplications::read(url.path()); application && !application->name.empty())
    return application->name;
  std::string name = url.lastPathComponent();
  if (name.ends_with(kDesktopSuffix)) name.resize(name.size() - kDesktopSuffix.size());
  return name;
}

}  // namespace palvex
