#pragma once

// Owns "open-apps.json": the known terminals and code editors with whether
// each is installed, merged with the user's own choices and applications, so
// that the extension offers only applications that exist. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/channel/OpenApps.hpp"
#include "palvex/stores/ConfigurationFile.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/InstalledApplications.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class OpenAppStore {
 public:
  // The desktop file of the application installed under an identifier, or none.
  using ApplicationLookup = std::function<std::optional<std::filesystem::path>(std::string_view identifier)>;
  // The identifier and name of the application of a desktop file, or none.
  using EntryReader = std::function<std::optional<InstalledApplications::Entry>(const std::filesystem::path& file)>;

  // Loads the document (an empty list when it is missing or corrupt) and
  // refreshes it. The lookups default to the desktop's application entries.
  OpenAppStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher,
               ApplicationLookup applicationFile = InstalledApplications::applicationFile,
               EntryReader readEntry = InstalledApplications::read);
  OpenAppStore(const OpenAppStore&) = delete;
  OpenAppStore& operator=(const OpenAppStore&) = delete;

  const OpenApps& apps() const { return apps_; }
  // Replaces the value in memory; observers hear of it only when it differs.
  // Never writes.
  void setApps(OpenApps apps);

  // Detects the known terminals (in catalogue order) and editors again, keeps
  // the user's switches, scopes and own entries with fresh installed flags,
  // and writes the result when it differs from the current list.
  void refresh();
  // The installed entries of the query's roles, in list order.
  std::vector<OpenApp> installedApps(OpenAppQuery query) const;

  // These change the first entry with the identifier and write the list,
  // even when the value stays the same; an unknown identifier does nothing.
  void setEnabled(bool enabled, std::string_view bundleIdentifier);
  void setScope(const OpenAppScope& scope, std::string_view bundleIdentifier);

  // The entry for the application of a desktop file: an existing one (switched
  // on when it was off) or a new enabled one for any selection. None when the
  // file cannot be read.
  std::optional<OpenApp> addApplication(const FileURL& desktopFile);
  // Removes the user's entries with the identifier and writes; built-in
  // entries and unknown identifiers are left alone.
  void remove(std::string_view bundleIdentifier);

  const ConfigurationFile<OpenApps>& file() const { return file_; }

  [[nodiscard]] Observation observe(Observers<OpenApps>::Callback callback) {
    return observers_.add(std::move(callback));
  }

 private:
  // Takes the stored document as the value when the last load could not read
  // it and it can be read now (see ConfigurationFile); called before a change.
  void reloadIfUnreadable();
  std::optional<std::size_t> indexOf(std::string_view bundleIdentifier) const;
  // The first of the identifiers that is installed, else the first one.
  std::pair<std::string, bool> detect(const std::vector<std::string>& identifiers) const;

  OpenApps apps_;
  ConfigurationFile<OpenApps> file_;
  ApplicationLookup applicationFile_;
  EntryReader readEntry_;
  Observers<OpenApps> observers_;
};

}  // namespace palvex
