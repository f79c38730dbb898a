/*
 * Holds the application settings and keeps their launch-at-login flag in step with the system's
 * login item. That flag is taken from the login item whenever a document is loaded, whatever the
 * document says. Changes go through update, which edits a copy, notifies observers and saves if
 * something differs.
 */
#include "palvex/stores/SettingsStore.hpp"

#include <exception>

#include "palvex/support/Log.hpp"

namespace palvex {

SettingsStore::SettingsStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher,
                             std::shared_ptr<LoginItemControlling> loginItem)
    : file_(AppSettings::fileName, container, std::move(publisher)), loginItem_(std::move(loginItem)) {
  auto loaded = file_.load(AppSettings());
  settings_ = std::move(loaded.value);
  recoveredFromCorruptFile_ = loaded.recovered;
  settings_.launchAtLogin = loginItem_->isEnabled();
  // A document replaced after corruption is written at once; a changed login flag alone is not
  // saved here.
  if (recoveredFromCorruptFile_) file_.save(settings_);
}

void SettingsStore::reloadIfUnreadable() {
  if (auto stored = file_.reloadIfUnreadable()) {
    stored->launchAtLogin = loginItem_->isEnabled();
    setSettings(std::move(*stored));
  }
}

void SettingsStore::setSettings(AppSettings settings) {
  if (settings == settings_) return;
  settings_ = std::move(settings);
  observers_.notify(settings_);
}

void SettingsStore::update(const std::function<void(AppSettings&)>& change) {
  reloadIfUnreadable();
  AppSettings copy = settings_;
  change(copy);
  if (copy == settings_) return;
  setSettings(std::move(copy));
  file_.save(settings_);
}

void SettingsStore::setLaunchAtLogin(bool enabled) {
  bool state = enabled;
  try {
    loginItem_->setEnabled(enabled);
  } catch (const std::exception& error) {
    Log::app().error("Launch at login change failed", error);
    // After a failure the real state is asked for, so the setting shows what the system will do
    // and not what was requested.
    state = loginItem_->isEnabled();
  } catch (...) {
    Log::app().error("Launch at login change failed");
    state = loginItem_->isEnabled();
  }
  update([state](AppSettings& settings) { settings.launchAtLogin = state; });
}

}  // namespace palvex
