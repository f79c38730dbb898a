#pragma once

// The application's side of smart rename. The batch-rename window asks,
// through SmartRenameHook, for one new base name per file; the coordinator
// builds the provider the current settings configure, asks the user once for
// consent before any file content leaves the computer (the answer is kept in
// the settings, "hasAcknowledgedAIPrivacyNotice", before anything is read or
// sent), runs the smart rename service, logs the run (category "ai"), and
// turns the service's errors into the window's SmartRenameError.
//
// Threads: made and installed on the main thread, held by a shared_ptr (the
// hook holds it weakly). suggest() runs on the caller's worker: it reads and
// writes the settings store on the main thread through `postToMain`, waiting
// for the answer but giving up when `stop` is requested; it asks through the
// panels (which block the worker while the window is open); it builds the
// provider (which reads the keyring) on the worker. The main thread never
// waits for it.

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/ai/content/PayloadLimits.hpp"
#include "palvex/pipeline/HostPanels.hpp"
#include "palvex/services/ai/AIProvider.hpp"
#include "palvex/stores/AppSettings.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class SmartRenameCoordinator : public std::enable_shared_from_this<SmartRenameCoordinator> {
 public:
  // Builds the configured provider, or nullptr when the settings configure
  // none; called on a worker.
  using MakeProvider = std::function<std::shared_ptr<const AIProvider>(const AppSettings&)>;
  using PostToMain = std::function<void(std::function<void()>)>;

  // `postToMain` queues work on the main thread (the GLib default context in
  // the application).
  SmartRenameCoordinator(std::weak_ptr<SettingsStore> settings, std::shared_ptr<HostPanels> panels,
                         MakeProvider makeProvider, PayloadLimits limits, PostToMain postToMain);

  // Sets SmartRenameHook to a function that holds this coordinator weakly and
  // calls suggest(); once the coordinator is gone it throws
  // SmartRenameError::notConfigured. Replaces whatever hook was set.
  void install();

  // One base name per file, in the order of `urls`. Throws
  // SmartRenameError::notConfigured (no provider: nothing asked, nothing
  // logged), privacyDeclined (the user said no: nothing stored or logged),
  // what userFacing() makes of the service's error (logged), or
  // CancellationError once `stop` is requested.
  std::vector<std::string> suggest(const std::vector<FileURL>& urls, const std::string& requirement,
                                   std::stop_token stop);

  // The error the rename window shows for an error of the service: AIError
  // cases become SmartRenameError cases; any other error is handed back as
  // it is. Any thread.
  static std::exception_ptr userFacing(std::exception_ptr error);

  // The language of the user's names: the first entry of LANGUAGE, else
  // LC_ALL, LC_MESSAGES or LANG, as a language tag ("pt_BR.UTF-8" gives
  // "pt-BR"); "C", "POSIX" or nothing gives "en".
  static std::string preferredLanguageCode();
  // One locale name as a language tag, by the rule above.
  static std::string languageTag(std::string_view localeName);

 private:
  std::weak_ptr<SettingsStore> settings_;
  std::shared_ptr<HostPanels> panels_;
  MakeProvider makeProvider_;
  PayloadLimits limits_;
  PostToMain postToMain_;
};

}  // namespace palvex
