#pragma once

// The application's one service container. The program builds it once at
// start-up and keeps it for the life of the process; it creates every store
// and service in a fixed order, wires them together (the coordinator's
// context builder, notice, gate and use record, the executors' hooks, the
// request inbox's handler), writes the menu configuration when it is missing,
// starts the companion check and logs that it is ready. Afterwards it hands
// the stores and services to the windows and carries the small navigation
// state the main window follows.
//
// Threads. The environment, its stores and the inbox live on the main thread,
// and every member function is for the main thread unless it says otherwise.
// The coordinator calls the context builder, the gate, the notice and the use
// record on request threads, and executors call the hooks and the context's
// functions there too. Only one of these waits for the main thread, and it
// can give up, because the coordinator's destructor runs on the main thread
// and waits for request threads:
// - what contexts and hooks read (the settings, the favourites, the script
//   actions, the templates, the open-with applications) is a copy kept under
//   a mutex, which the main thread refreshes through the stores' observers;
//   a context takes its settings from that copy once, when it is built;
// - notices, use records, remembering the output mode, opening the AI
//   settings and refreshing a renamed favourite's bookmark are posted to the
//   main thread and not waited for;
// - the one call that must have the main thread's answer, adding a favourite,
//   waits for it but gives up (answering false) as soon as the request is
//   stopped or the environment starts to go away.
// Posted work holds the stores and the environment weakly and does nothing
// once they are gone.
//
// Before it runs the first request, the environment cleans up after a run
// that was killed, on a worker thread while the request inbox is held: it
// rolls back batch renames cut short (RenameJournal.hpp), runs the leftover
// sweep (sweepLeftovers, LeftoverSweep.hpp: everything a killed run left
// hidden in the user's folders, the container and the temporary folder; when
// the environment holds the container's InstanceLock, every scratch item
// older than this run that nobody holds goes, however young, since the run
// that made it has ended), reports once each request that run never finished
// (a notice naming the action, and for a Move To or Copy To that left items in
// its destination that folder too: InterruptedNotice.hpp; it is not run again),
// and then releases the inbox, which drains the queue. The same worker runs
// the same sweep again every few minutes for as long as the environment
// lives, touching only what was made before this process started.
//
// The tool store is refreshed once at start-up; contexts, the menu preview
// and the unavailable actions read the copy of its installed set that its
// observer keeps under that mutex. A request whose executor reads the tools
// waits on its own thread for that first look-up to end (at most
// Options::toolLookupPatience, and no longer than the request is wanted or
// the environment lives): the list held before it may be empty or stale, and
// a request handed over as the program starts would be refused for a tool
// the computer has.
//
// Smart rename asks the AI service factory for a provider made from the
// settings of that moment and the keys in the credential store; the
// executors' openTools hook shows the main window on the tools page.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/core/menu/MenuComposeSources.hpp"
#include "palvex/core/menu/MenuModel.hpp"
#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/pages/menueditor/MenuEditorSources.hpp"
#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/pages/permissions/PermissionCenter.hpp"
#include "palvex/pipeline/ActionOutcome.hpp"
#include "palvex/pipeline/CompanionAppRegistry.hpp"
#include "palvex/pipeline/ConflictPrompting.hpp"
#include "palvex/pipeline/ExecutionContext.hpp"
#include "palvex/pipeline/ExecutorHooks.hpp"
#include "palvex/pipeline/ExecutorRegistry.hpp"
#include "palvex/pipeline/HostPanels.hpp"
#include "palvex/pipeline/NotificationPosting.hpp"
#include "palvex/pipeline/OperationCoordinator.hpp"
#include "palvex/pipeline/OperationProgressReporting.hpp"
#include "palvex/pipeline/PasteboardWriting.hpp"
#include "palvex/pipeline/RequestInbox.hpp"
#include "palvex/pipeline/SystemWorkspace.hpp"
#include "palvex/shell/NavigationItem.hpp"
#include "palvex/stores/ActionPreferenceStore.hpp"
#include "palvex/stores/CompanionHandoffMonitor.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/CustomActionStore.hpp"
#include "palvex/stores/ExternalToolStore.hpp"
#include "palvex/stores/FavoriteLocationsStore.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/stores/MenuConfigurationStore.hpp"
#include "palvex/stores/NewFileTemplateStore.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/stores/OpenAppStore.hpp"
#include "palvex/stores/ParameterMemory.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/support/CredentialStore.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/InstanceLock.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

class AIServiceFactory;
class ApplicationCatalog;
class SmartRenameCoordinator;

// Seams for tests, and the desktop services the program wires in.
struct AppEnvironmentOptions {
  // How work reaches the main thread. Default: the GLib default main context.
  PostToMain postToMain;
  // The wall clock of use records, request durations and request expiry.
  std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
  // Put into every context as they are; none until the program passes the
  // desktop's clipboard and notification service.
  std::shared_ptr<PasteboardWriting> pasteboard;
  std::shared_ptr<NotificationPosting> notifications;
  // How a context's workspace shows results in the file manager.
  SystemWorkspace::Select revealResults = SystemWorkspace::showInFileManager;
  // The companion monitor's timers, probe and watching. Its `locate` is
  // replaced by the answer of the companion locator, so that one locator
  // decides which companion is installed.
  CompanionHandoffEnvironment companionMonitor;
  // The tool manager the tool store drives. Default: one over our tools
  // folder, the built-in catalogue and the standard search folders.
  std::shared_ptr<const ExternalToolManager> toolManager;
  // How long a request that goes by the installed tools waits, at most, for
  // the tool store's first look-up before it runs with what is known then.
  std::chrono::milliseconds toolLookupPatience = std::chrono::minutes(2);
  // The installed applications the menus go by; none: the program's shared
  // catalogue. Must outlive the environment.
  ApplicationCatalog* applications = nullptr;
  // The Files extension's state and the permission center; none: the live
  // ones.
  std::shared_ptr<FilesExtensionStatus> extensionStatus;
  std::shared_ptr<PermissionCenter> permissions;
  // Told of each request as it starts and once it has ended, as the
  // coordinator's options say; none: nobody is told.
  std::function<void()> requestStarted;
  std::function<void()> requestEnded;
};

class AppEnvironment : public MenuEditorSources {
 public:
  // Shows the notice of a finished request; called on the main thread. The
  // program passes one that shows a toast.
  using Feedback = std::function<void(const ActionFeedback&)>;

  using Options = AppEnvironmentOptions;

  // Builds everything in a fixed order. `executors`: none files the executors
  // that need nothing but the container (hide all, unhide all); `progress`:
  // none reports no progress; `openAppStore` and `companionLocator`: none
  // builds the live ones. Never throws for a missing or unreadable document:
  // each store falls back to its defaults.
  AppEnvironment(FileURL container, std::shared_ptr<LoginItemControlling> loginItem,
                 std::optional<ExecutorRegistry> executors, std::shared_ptr<HostPanels> panels,
                 std::shared_ptr<ConflictPrompting> conflicts, std::shared_ptr<CredentialStore> credentials,
                 std::shared_ptr<OperationProgressReporting> progress, std::shared_ptr<OpenAppStore> openAppStore,
                 std::shared_ptr<CompanionLocating> companionLocator, Feedback feedback, Options options = Options());
  // Stops taking requests, releases request threads waiting for the main
  // thread, stops every running request and waits for its thread, then
  // takes down the stores.
  ~AppEnvironment();
  AppEnvironment(const AppEnvironment&) = delete;
  AppEnvironment& operator=(const AppEnvironment&) = delete;

  const FileURL& container() const { return container_; }
  SettingsStore& settings() const override { return *settings_; }
  MenuConfigurationStore& menuConfiguration() const override { return *menuConfiguration_; }
  ActionPreferenceStore& actionPreferences() const override { return *actionPreferences_; }
  FavoriteLocationsStore& favoriteLocations() const { return *favoriteLocations_; }
  NewFileTemplateStore& newFileTemplates() const { return *newFileTemplates_; }
  CustomActionStore& customActions() const override { return *customActions_; }
  OpenAppStore& openApps() const override { return *openApps_; }
  ExternalToolStore& tools() const { return *tools_; }
  CompanionHandoffMonitor& companions() const override { return *companions_; }
  const CompanionAppRegistry& companionRegistry() const { return *companionRegistry_; }
  OperationCoordinator& coordinator() const { return *coordinator_; }
  CredentialStore& credentials() const { return *credentials_; }
  // The run's one smart-rename coordinator; it fills SmartRenameHook.
  const std::shared_ptr<SmartRenameCoordinator>& smartRename() const { return smartRename_; }
  FilesExtensionStatus& extensionStatus() const { return *extensionStatus_; }
  PermissionCenter& permissions() const { return *permissions_; }
  const std::shared_ptr<ParameterMemory>& parameterMemory() const { return parameterMemory_; }
  // Present once construction has ended.
  RequestInbox* requestInbox() const { return requestInbox_.get(); }
  // The functions the executors call back through. Any thread, as each says.
  const ExecutorHooks& executorHooks() const { return hooks_; }

  // Installs 7-Zip through the tool store (joining an install that runs) and
  // answers on the main thread with its executable, or none. Empty while the
  // tool manager's catalogue has no 7-Zip download for this computer; the
  // archive options offer no install then. Main thread.
  using ToolInstaller = std::function<void(ExternalToolStore::InstallAnswer)>;
  const ToolInstaller& installSevenZip() const { return installSevenZip_; }

  // The built-in actions plus the script actions enabled now.
  ActionRegistry registry() const override;

  // Runs one request through the coordinator, which stores its result as
  // "results/<id>.json"; the future holds the result once it is stored.
  // The request inbox's handler. Any thread.
  std::shared_future<ActionResult> execute(const ActionRequest& request);
  // Stops the running request with this identifier; nothing happens for an
  // identifier that is unknown or whose request has ended. For the progress
  // panel's Cancel button. Any thread.
  void cancelRequest(const UUID& requestID);

  // The execution context of a request starting now: the settings of this
  // moment and the environment's services. What the coordinator calls; any
  // thread, never blocks.
  ExecutionContext makeContext() const;

  // Shows the main window on the preferences page with its AI section asked
  // for.
  void openAISettings();
  // Shows the main window on the external tools page. Main thread.
  void openTools();

  // What the stores and settings give for composing menus, as the
  // file-manager module reads it from their documents.
  MenuComposeSources composeSources() const;
  // The options with which the menu editor's preview composes menus: the
  // sources and the installed applications through the function the module
  // uses too, so the preview hides and marks what the module does.
  MenuComposeOptions composeOptions() const;
  // The actions that cannot run here: every application they need is
  // missing, or the external tool they need is not installed.
  std::set<ActionID> unavailableActions() const override;
  // The menu the file-manager extension would show for the context.
  MenuModel composeMenu(const PalvexContext& context) const override;

  // Navigation state. Writing a value equal to the current one notifies
  // nobody; showMainWindow notifies on every write.
  const std::optional<NavigationItem>& pendingNavigation() const { return pendingNavigation_; }
  void setPendingNavigation(std::optional<NavigationItem> item);
  [[nodiscard]] Observation observePendingNavigation(Observers<std::optional<NavigationItem>>::Callback callback) {
    return pendingNavigationObservers_.add(std::move(callback));
  }
  bool pendingAISettings() const { return pendingAISettings_; }
  void setPendingAISettings(bool pending);
  [[nodiscard]] Observation observePendingAISettings(Observers<bool>::Callback callback) {
    return pendingAISettingsObservers_.add(std::move(callback));
  }
  // Does nothing until the program sets the function that shows its window.
  void showMainWindow() const;
  void setShowMainWindow(std::function<void()> show);
  [[nodiscard]] Observation observeShowMainWindow(Observers<std::function<void()>>::Callback callback) {
    return showMainWindowObservers_.add(std::move(callback));
  }

 private:
  struct Shared;

  // Refuses the smart-rename actions (as the start-up catalogue knows them)
  // while no AI provider can be made from the settings: asks through the
  // context's panels whether to open the AI settings, opens them on the main
  // thread when the user agrees, and refuses with aiNotConfigured either way.
  std::optional<ExecutionError> gate(const ActionRequest& request, const ExecutionContext& context,
                                     std::stop_token stop) const;
  void present(const ActionFeedback& feedback) const;
  void recordUse(const ActionID& id, const std::optional<InvocationParameter>& parameter) const;
  void installHooks();
  void observeStores();
  // The worker's start-up clean-up and later sweeps; on the worker thread.
  void maintain(std::stop_token stop, Date startedAt);

  // Navigation state, first so that it is ready before anything can ask for it.
  std::optional<NavigationItem> pendingNavigation_;
  bool pendingAISettings_ = false;
  std::function<void()> showMainWindow_ = [] {};
  Observers<std::optional<NavigationItem>> pendingNavigationObservers_;
  Observers<bool> pendingAISettingsObservers_;
  Observers<std::function<void()>> showMainWindowObservers_;

  FileURL container_;
  // Held for the environment's life when no other run uses the container;
  // then the start's sweep may take whatever is older than this run for
  // abandoned, however young.
  std::optional<InstanceLock> instanceLock_;
  Options options_;
  Feedback feedback_;
  std::shared_ptr<HostPanels> panels_;
  std::shared_ptr<ConflictPrompting> conflicts_;
  std::shared_ptr<Shared> shared_;
  // Held weakly by posted work and by the AI gate's way back to the settings.
  std::shared_ptr<AppEnvironment*> self_;

  std::shared_ptr<ConfigurationPublisher> publisher_;
  std::shared_ptr<SettingsStore> settings_;
  std::shared_ptr<MenuConfigurationStore> menuConfiguration_;
  std::shared_ptr<ActionPreferenceStore> actionPreferences_;
  std::shared_ptr<FavoriteLocationsStore> favoriteLocations_;
  std::shared_ptr<NewFileTemplateStore> newFileTemplates_;
  std::shared_ptr<CustomActionStore> customActions_;
  std::shared_ptr<OpenAppStore> openApps_;
  std::shared_ptr<ExternalToolStore> tools_;
  ToolInstaller installSevenZip_;
  std::shared_ptr<CompanionLocating> companionLocator_;
  std::shared_ptr<CompanionAppRegistry> companionRegistry_;
  std::shared_ptr<CompanionHandoffMonitor> companions_;
  std::shared_ptr<FilesExtensionStatus> extensionStatus_;
  std::shared_ptr<PermissionCenter> permissions_;
  // The actions known at start-up, which the gate goes by for the whole run.
  ActionRegistry startupRegistry_;
  std::shared_ptr<ParameterMemory> parameterMemory_;
  ApplicationCatalog* applications_ = nullptr;
  ExecutorHooks hooks_;
  std::shared_ptr<CredentialStore> credentials_;
  std::shared_ptr<const AIServiceFactory> aiFactory_;
  std::shared_ptr<SmartRenameCoordinator> smartRename_;
  std::unique_ptr<OperationCoordinator> coordinator_;
  std::unique_ptr<RequestInbox> requestInbox_;
  std::vector<Observation> storeObservations_;
  // Last, so that it is stopped first: it uses the inbox and the notices.
  std::jthread maintenance_;
};

}  // namespace palvex
