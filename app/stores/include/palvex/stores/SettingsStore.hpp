#pragma once

// Owns the running application's settings: applies every change, writes
// "settings.json" (which tells the extension), and keeps launchAtLogin in step
// with the login item. Main thread only.

#include <functional>
#include <memory>

#include "palvex/stores/AppSettings.hpp"
#include "palvex/stores/ConfigurationFile.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class SettingsStore {
 public:
  // Loads the settings, takes launchAtLogin from the login item (in memory
  // only) and, when the stored document was corrupt, writes the result at once.
  SettingsStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher,
                std::shared_ptr<LoginItemControlling> loginItem);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const AppSettings& settings() const { return settings_; }
  // Replaces the value in memory; observers hear of it only when it differs.
  // Never writes the document.
  void setSettings(AppSettings settings);

  // Applies `change` to a copy; when the copy differs, makes it the settings
  // and saves it. An unchanged copy writes and broadcasts nothing.
  void update(const std::function<void(AppSettings&)>& change);

  // Registers or unregisters the login item and records the outcome; when the
  // login item refuses, the failure is logged and launchAtLogin follows the
  // login item's real state. Never throws.
  void setLaunchAtLogin(bool enabled);

  bool recoveredFromCorruptFile() const { return recoveredFromCorruptFile_; }
  const ConfigurationFile<AppSettings>& file() const { return file_; }
  LoginItemControlling& loginItem() const { return *loginItem_; }

  [[nodiscard]] Observation observe(Observers<AppSettings>::Callback callback) {
    return observers_.add(std::move(callback));
  }

 private:
  // Takes the stored document as the value when the last load could not read
  // it and it can be read now (see ConfigurationFile); called before a change.
  void reloadIfUnreadable();

  AppSettings settings_;
  bool recoveredFromCorruptFile_ = false;
  ConfigurationFile<AppSettings> file_;
  std::shared_ptr<LoginItemControlling> loginItem_;
  Observers<AppSettings> observers_;
};

}  // namespace palvex
