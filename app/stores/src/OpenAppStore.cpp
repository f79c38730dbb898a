/*
 * Maintains the list of terminals, editors and added applications that can open files or folders.
 * The constructor loads the stored list and then refreshes it: the known programs are looked up on
 * the system and merged into the list, which is saved if that changed it. Edits retry an
 * unreadable document, alter a copy, publish it through setApps and save. Lookup and reading of
 * desktop files come from two functions passed in at construction.
 */
#include "palvex/stores/OpenAppStore.hpp"

#include <algorithm>
#include <utility>

#include "palvex/core/catalogue/KnownApplication.hpp"

namespace palvex {

OpenAppStore::OpenAppStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher,
                           ApplicationLookup applicationFile, EntryReader readEntry)
    : file_(OpenApps::fileName, container, std::move(publisher)),
      applicationFile_(std::move(applicationFile)),
      readEntry_(std::move(readEntry)) {
  apps_ = file_.load(OpenApps()).value;
  // Needs applicationFile_ as well as the loaded list, so it runs last.
  refresh();
}

void OpenAppStore::reloadIfUnreadable() {
  if (auto stored = file_.reloadIfUnreadable()) setApps(std::move(*stored));
}

void OpenAppStore::setApps(OpenApps apps) {
  if (apps == apps_) return;
  apps_ = std::move(apps);
  observers_.notify(apps_);
}

// The order of the identifiers is the order of preference. If none is installed, the first still
// names the program, with false beside it, so that an absent program keeps an entry.
std::pair<std::string, bool> OpenAppStore::detect(const std::vector<std::string>& identifiers) const {
  for (const auto& identifier : identifiers)
    if (applicationFile_(identifier)) return {identifier, true};
  return {identifiers.empty() ? std::string() : identifiers.front(), false};
}

void OpenAppStore::refresh() {
  reloadIfUnreadable();
  std::vector<OpenApp> detected;
  // Programs that are not installed are added too, with isInstalled false; installedApps filters
  // them out later.
  for (KnownTerminal terminal : knownTerminals) {
    auto [identifier, installed] = detect(bundleIdentifiers(terminal));
    OpenApp app;
    app.bundleIdentifier = std::move(identifier);
    app.displayName = std::string(displayName(terminal));
    app.role = OpenAppRole::terminal;
    app.scope = OpenAppScope::foldersOnly();
    app.isEnabled = true;
    app.isBuiltIn = true;
    app.isInstalled = installed;
    // Terminals get launch arguments from the catalogue, whereas editors keep the default value of
    // the field.
    app.launchArguments = launchArguments(terminal);
    detected.push_back(std::move(app));
  }
  for (KnownApplication editor : knownEditors) {
    auto [identifier, installed] = detect(bundleIdentifiers(editor));
    OpenApp app;
    app.bundleIdentifier = std::move(identifier);
    app.displayName = std::string(displayName(editor));
    app.role = OpenAppRole::editor;
    app.scope = OpenAppScope::editor();
    app.isEnabled = true;
    app.isBuiltIn = true;
    app.isInstalled = installed;
    detected.push_back(std::move(app));
  }
  // The merge also receives a check for whether an application's file is there, as entries added
  // by the user are not in the detected list.
  OpenApps merged =
      apps_.merged(detected, [this](const OpenApp& app) { return applicationFile_(app.bundleIdentifier).has_value(); });
  // A refresh that finds nothing new neither notifies observers nor writes the document.
  if (merged == apps_) return;
  setApps(std::move(merged));
  file_.save(apps_);
}

std::vector<OpenApp> OpenAppStore::installedApps(OpenAppQuery query) const {
  std::vector<OpenApp> out;
  for (const auto& app : apps_.appsFor(query))
    if (app.isInstalled) out.push_back(app);
  return out;
}

std::optional<std::size_t> OpenAppStore::indexOf(std::string_view bundleIdentifier) const {
  const auto found = std::find_if(apps_.apps.begin(), apps_.apps.end(),
                                  [&](const OpenApp& app) { return app.bundleIdentifier == bundleIdentifier; });
  if (found == apps_.apps.end()) return std::nullopt;
  return static_cast<std::size_t>(found - apps_.apps.begin());
}

void OpenAppStore::setEnabled(bool enabled, std::string_view bundleIdentifier) {
  reloadIfUnreadable();
  const auto index = indexOf(bundleIdentifier);
  if (!index) return;
  OpenApps copy = apps_;
  copy.apps[*index].isEnabled = enabled;
  setApps(std::move(copy));
  // Saves the member, not the copy, which has been moved from by now.
  file_.save(apps_);
}

void OpenAppStore::setScope(const OpenAppScope& scope, std::string_view bundleIdentifier) {
  reloadIfUnreadable();
  const auto index = indexOf(bundleIdentifier);
  if (!index) return;
  OpenApps copy = apps_;
  copy.apps[*index].scope = scope;
  setApps(std::move(copy));
  file_.save(apps_);
}

std::optional<OpenApp> OpenAppStore::addApplication(const FileURL& desktopFile) {
  reloadIfUnreadable();
  const auto entry = readEntry_(std::filesystem::path(desktopFile.path()));
  if (!entry) return std::nullopt;
  // An application already listed is not added twice. It is enabled if it was off, and keeps its
  // name, role and scope.
  if (const auto index = indexOf(entry->identifier)) {
    if (!apps_.apps[*index].isEnabled) setEnabled(true, entry->identifier);
    return apps_.apps[*index];
  }
  OpenApp app;
  app.bundleIdentifier = entry->identifier;
  app.displayName = entry->name;
  app.role = OpenAppRole::app;
  app.scope = OpenAppScope::anything();
  app.isEnabled = true;
  // Marks the entry as the user's own, which is what lets remove delete it.
  app.isBuiltIn = false;
  app.isInstalled = true;
  OpenApps copy = apps_;
  copy.apps.push_back(app);
  setApps(std::move(copy));
  file_.save(apps_);
  return app;
}

void OpenAppStore::remove(std::string_view bundleIdentifier) {
  reloadIfUnreadable();
  const auto index = indexOf(bundleIdentifier);
  // Built-in entries stay; they can be switched off with setEnabled instead.
  if (!index || apps_.apps[*index].isBuiltIn) return;
  OpenApps copy = apps_;
  std::erase_if(copy.apps, [&](const OpenApp& app) { return app.bundleIdentifier == bundleIdentifier; });
  setApps(std::move(copy));
  file_.save(apps_);
}

}  // namespace palvex
