#include "palvex/shell/AppEnvironment.hpp"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "palvex/ai/content/PayloadLimits.hpp"
#include "palvex/ai/rename/SmartRenameCoordinator.hpp"
#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/core/menu/MenuComposer.hpp"
#include "palvex/core/rename/RenameJournal.hpp"
#include "palvex/extension/ApplicationCatalog.hpp"
#include "palvex/pipeline/LeftoverSweep.hpp"
#include "palvex/pipeline/LiveCompanionLocator.hpp"
#include "palvex/pipeline/QueueResultStore.hpp"
#include "palvex/services/ai/CurlAIHTTPClient.hpp"
#include "palvex/shell/ApplicationExecutors.hpp"
#include "palvex/shell/InterruptedNotice.hpp"
#include "palvex/stores/ai/AIServiceFactory.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/InstanceLock.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

// What request threads read, and the one wait of a request thread for the
// main thread. Holds nothing of the environment itself, so that a request
// thread that still holds it after the environment went away touches nothing
// that is gone.
struct AppEnvironment::Shared : std::enable_shared_from_this<Shared> {
  PostToMain post;

  mutable std::mutex mutex;
  std::condition_variable_any changed;
  bool closing = false;
  // Copies of the stores' values, refreshed on the main thread by their
  // observers.
  AppSettings settings;
  std::vector<FavoriteLocation> favorites;
  std::vector<CustomAction> customActions;
  std::vector<NewFileTemplate> templates;
  OpenApps openApps;
  InstalledTools tools;
  // Set once the tool store's first look-up has been applied to `tools`.
  bool toolsLookedUp = false;

  template <typename Value>
  void set(Value Shared::*field, const Value& value) {
    std::lock_guard lock(mutex);
    this->*field = value;
  }
  template <typename Value>
  Value get(Value Shared::*field) const {
    std::lock_guard lock(mutex);
    return this->*field;
  }

  // Releases every request thread waiting in ask() and keeps new ones from
  // waiting.
  void close() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    changed.notify_all();
  }

  // Blocks until the first look-up of tools has ended, `patience` has
  // passed or the environment starts to go away; throws CancellationError
  // when `stop` is requested first.
  void awaitTools(std::chrono::milliseconds patience, const std::stop_token& stop) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, stop, patience, [&] { return toolsLookedUp || closing; })) {
      checkCancellation(stop);
      if (!toolsLookedUp) Log::app().warning("A request runs before the tools were looked for");
    }
  }

  // Runs `work` on the main thread and waits for its answer. None, at once,
  // when the request is stopped or the environment starts to go away before
  // the main thread took the work up; the work is then dropped, so nothing
  // happens that its caller was told did not. Work the main thread has begun
  // is waited for: the main thread is running it and answers shortly. Never
  // call it on the main thread.
  template <typename Answer>
  std::optional<Answer> ask(std::function<std::optional<Answer>()> work, const std::stop_token& stop) {
    enum class Stage { queued, running, answered, abandoned };
    struct Call {
      Stage stage = Stage::queued;
      std::optional<Answer> answer;
    };
    auto call = std::make_shared<Call>();  // guarded by `mutex`
    post([weak = weak_from_this(), call, work = std::move(work)] {
      const auto shared = weak.lock();
      if (!shared) return;
      {
        std::lock_guard lock(shared->mutex);
        if (call->stage == Stage::abandoned) return;
        call->stage = Stage::running;
      }
      std::optional<Answer> value;
      try {
        value = work();
      } catch (const std::exception& error) {
        Log::app().error("A request's call on the main thread failed", error);
      } catch (...) {
        Log::app().error("A request's call on the main thread failed");
      }
      {
        std::lock_guard lock(shared->mutex);
        call->answer = std::move(value);
        call->stage = Stage::answered;
      }
      shared->changed.notify_all();
    });
    std::unique_lock lock(mutex);
    changed.wait(lock, stop, [&] { return call->stage == Stage::answered || closing; });
    if (call->stage == Stage::running) changed.wait(lock, [&] { return call->stage == Stage::answered; });
    if (call->stage != Stage::answered) {
      call->stage = Stage::abandoned;
      return std::nullopt;
    }
    return call->answer;
  }
};

namespace {

// How often a running program sweeps scratch items again.
constexpr std::chrono::minutes kSweepInterval{5};

OutputPolicy outputPolicy(OutputMode mode) {
  return mode == OutputMode::keepBoth ? OutputPolicy::keepBoth : OutputPolicy::overwrite;
}

}  // namespace

AppEnvironment::AppEnvironment(FileURL container, std::shared_ptr<LoginItemControlling> loginItem,
                               std::optional<ExecutorRegistry> executors, std::shared_ptr<HostPanels> panels,
                               std::shared_ptr<ConflictPrompting> conflicts,
                               std::shared_ptr<CredentialStore> credentials,
                               std::shared_ptr<OperationProgressReporting> progress,
                               std::shared_ptr<OpenAppStore> openAppStore,
                               std::shared_ptr<CompanionLocating> companionLocator, Feedback feedback, Options options)
    : container_(std::move(container)),
      options_(std::move(options)),
      feedback_(std::move(feedback)),
      panels_(std::move(panels)),
      conflicts_(std::move(conflicts)),
      shared_(std::make_shared<Shared>()),
      self_(std::make_shared<AppEnvironment*>(this)) {
  // Taken before this run makes anything, from the clock the kernel stamps
  // files with (its coarse clock, which may lag the precise one by a tick):
  // every item this run makes is stamped no earlier, so the sweeps can tell
  // it from what a killed run left.
  timespec coarse{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
  const Date startedAt(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(coarse.tv_sec) +
                                                                 std::chrono::nanoseconds(coarse.tv_nsec)));
  if (!options_.postToMain) options_.postToMain = defaultPostToMain();
  if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
  shared_->post = options_.postToMain;
  applications_ = options_.applications ? options_.applications : &ApplicationCatalog::shared();

  // The stores report their own save failures later; a container that cannot
  // be prepared only means that they will.
  try {
    AppGroup::prepareDirectories(container_);
  } catch (...) {
  }
  instanceLock_ = InstanceLock::tryTake(container_);
  if (!instanceLock_) Log::app().info("Another run of the program may be using the container");

  publisher_ = std::make_shared<ConfigurationPublisher>();
  settings_ = std::make_shared<SettingsStore>(container_, publisher_, std::move(loginItem));
  menuConfiguration_ = std::make_shared<MenuConfigurationStore>(container_, publisher_, ActionRegistry::builtIn());
  actionPreferences_ = std::make_shared<ActionPreferenceStore>(container_, publisher_);
  favoriteLocations_ = std::make_shared<FavoriteLocationsStore>(container_, publisher_);
  newFileTemplates_ = std::make_shared<NewFileTemplateStore>(container_, publisher_);
  customActions_ = std::make_shared<CustomActionStore>(container_, publisher_);
  openApps_ = openAppStore ? std::move(openAppStore) : std::make_shared<OpenAppStore>(container_, publisher_);
  auto toolManager = options_.toolManager ? options_.toolManager : std::make_shared<const ExternalToolManager>();
  ExternalToolStore::Options toolOptions;
  toolOptions.postToMain = options_.postToMain;
  toolOptions.applicationsChanged = [applications = applications_] { applications->invalidate(); };
  tools_ = std::make_shared<ExternalToolStore>(container_, publisher_, settings_, std::move(toolManager),
                                               std::move(toolOptions));
  observeStores();

  companionLocator_ = companionLocator ? std::move(companionLocator) : std::make_shared<LiveCompanionLocator>();
  companionRegistry_ = std::make_shared<CompanionAppRegistry>(companionLocator_);
  auto monitorEnvironment = options_.companionMonitor;
  monitorEnvironment.locate = [locator = companionLocator_] {
    CompanionInstallation found;
    found.isInstalled = locator->installedURL(CompanionApp::bundlet).has_value();
    if (found.isInstalled) found.version = locator->installedVersion(CompanionApp::bundlet);
    return found;
  };
  companions_ = std::make_shared<CompanionHandoffMonitor>(container_, publisher_, std::move(monitorEnvironment));
  extensionStatus_ =
      options_.extensionStatus ? options_.extensionStatus : std::make_shared<FilesExtensionStatus>();
  permissions_ = options_.permissions ? options_.permissions : std::make_shared<PermissionCenter>();

  startupRegistry_ = ActionRegistry::builtIn().merging(customActions_->definitions());
  parameterMemory_ = ParameterMemory::live(container_);
  installHooks();
  // Offered only where there is something to download.
  const auto& manager = tools_->manager();
  if (manager.descriptor(ExternalToolID::sevenZip).download(manager.architecture())) {
    installSevenZip_ = [store = std::weak_ptr<ExternalToolStore>(tools_)](ExternalToolStore::InstallAnswer answer) {
      if (const auto tools = store.lock()) {
        tools->installAndWait(ExternalToolID::sevenZip, std::move(answer));
      } else if (answer) {
        answer(std::nullopt);
      }
    };
  }

  OperationCoordinator::Options coordination;
  coordination.gate = [this](const ActionRequest& request, const ExecutionContext& context, std::stop_token stop) {
    return gate(request, context, std::move(stop));
  };
  coordination.awaitTools = [shared = std::weak_ptr<Shared>(shared_),
                             patience = options_.toolLookupPatience](std::stop_token stop) {
    if (const auto environment = shared.lock()) environment->awaitTools(patience, stop);
  };
  coordination.progress = std::move(progress);
  coordination.recordUse = [this](const ActionID& id, const std::optional<InvocationParameter>& parameter) {
    recordUse(id, parameter);
  };
  coordination.results = std::make_shared<QueueResultStore>(RequestQueue(container_));
  coordination.postToMain = options_.postToMain;
  coordination.now = options_.now;
  coordination.requestStarted = options_.requestStarted;
  coordination.requestEnded = options_.requestEnded;
  coordinator_ = std::make_unique<OperationCoordinator>(
      executors ? std::move(*executors) : applicationExecutors(container_, *companionRegistry_, hooks_), [this] { return makeContext(); },
      [this](const ActionFeedback& notice) { present(notice); }, std::move(coordination));
  credentials_ = std::move(credentials);
  aiFactory_ = std::make_shared<const AIServiceFactory>(credentials_, std::make_shared<const CurlAIHTTPClient>());
  smartRename_ = std::make_shared<SmartRenameCoordinator>(
      settings_, panels_,
      [factory = aiFactory_](const AppSettings& settings) { return factory->makeProvider(settings); },
      PayloadLimits::standard, options_.postToMain);
  smartRename_->install();

  RequestInbox::Options inboxOptions;
  inboxOptions.now = options_.now;
  inboxOptions.postToMain = options_.postToMain;
  // Released once what a killed run left is cleaned up (maintain).
  inboxOptions.startsHeld = true;
  inboxOptions.passes = RequestInbox::Passes::onOwnThread;
  // A request too large to read is a click that never runs: said as a failed request is.
  inboxOptions.oversized = [this](const UUID&) {
    present(ActionFeedback::error(L10n::string("feedback.requestUnreadable")));
  };
  // The inbox is the environment's and goes first when it is taken down.
  requestInbox_ = std::make_unique<RequestInbox>(
      container_, [this](const ActionRequest& request) { execute(request); }, std::move(inboxOptions));
  try {
    requestInbox_->observeRequestPosted();
  } catch (const std::exception& error) {
    // Requests still arrive through request URLs and activations.
    Log::ipc().error("Not listening for posted requests", error);
  }

  menuConfiguration_->publishIfNeeded();

  options_.postToMain([store = std::weak_ptr<ExternalToolStore>(tools_), shared = std::weak_ptr<Shared>(shared_)] {
    const auto tools = store.lock();
    if (!tools) return;
    // The store's observer has copied what the look-up found by the time
    // the refresh answers.
    tools->refresh([shared] {
      if (const auto environment = shared.lock()) {
        environment->set(&Shared::toolsLookedUp, true);
        environment->changed.notify_all();
      }
    });
  });
  options_.postToMain([monitor = std::weak_ptr<CompanionHandoffMonitor>(companions_)] {
    if (auto companions = monitor.lock()) {
      companions->check();
      companions->start();
    }
  });

  // File times are the disk's, so the sweeps go by the real clock.
  maintenance_ = std::jthread([this, startedAt](std::stop_token stop) {
    maintain(std::move(stop), startedAt);
  });

  Log::app().info("Environment ready (container: " + container_.lastPathComponent() + ")");
}

void AppEnvironment::maintain(std::stop_token stop, Date startedAt) {
  try {
    recoverInterruptedRenames(RenameJournal::inContainer(container_));
    // With the container to itself, this run knows that whatever scratch is
    // older than itself was left by a run that has ended, however young.
    sweepLeftovers(container_, std::chrono::system_clock::now(), startedAt,
                   instanceLock_ ? OtherRuns::none : OtherRuns::possible);
    for (const ActionRequest& request : requestInbox_->settleInterrupted()) {
      const ActionDefinition* definition = startupRegistry_.find(request.actionID);
      const std::string name = definition ? L10n::string(definition->nameKey) : request.actionID.rawValue();
      present(interruptedNotice(request, name, makeContext().resolveLocation));
    }
  } catch (const std::exception& error) {
    Log::app().error("Cleaning up after the last run failed", error);
  }
  requestInbox_->release();

  // Later sweeps catch what was too young at the start, and what a killed
  // copy of the program in another session left meanwhile.
  // The first comes once what was too young at the start has come of age.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::chrono::seconds interval = ScratchLedger::minimumAge + std::chrono::seconds(15);
  while (!stop.stop_requested()) {
    std::unique_lock lock(mutex);
    if (wake.wait_for(lock, stop, interval, [] { return false; }) || stop.stop_requested()) break;
    lock.unlock();
    sweepLeftovers(container_, std::chrono::system_clock::now(), startedAt);
    interval = kSweepInterval;
  }
}

AppEnvironment::~AppEnvironment() {
  // Posted work runs on this thread, so none runs while this destructor does,
  // and what runs after it finds self_ and the stores gone. Request threads
  // waiting for the main thread give up rather than wait for a main thread
  // that is busy here.
  shared_->close();
  maintenance_ = std::jthread();  // stops and joins it
  requestInbox_.reset();
  // Stops the running requests and waits for their threads.
  coordinator_.reset();
  storeObservations_.clear();
}

void AppEnvironment::observeStores() {
  shared_->settings = settings_->settings();
  shared_->favorites = favoriteLocations_->locations();
  shared_->customActions = customActions_->actions();
  shared_->templates = newFileTemplates_->templates();
  shared_->openApps = openApps_->apps();
  shared_->tools = tools_->installed();
  auto& shared = *shared_;
  storeObservations_.push_back(
      settings_->observe([&shared](const AppSettings& value) { shared.set(&Shared::settings, value); }));
  storeObservations_.push_back(favoriteLocations_->observe(
      [&shared](const std::vector<FavoriteLocation>& value) { shared.set(&Shared::favorites, value); }));
  storeObservations_.push_back(customActions_->observe(
      [&shared](const std::vector<CustomAction>& value) { shared.set(&Shared::customActions, value); }));
  storeObservations_.push_back(newFileTemplates_->observe(
      [&shared](const std::vector<NewFileTemplate>& value) { shared.set(&Shared::templates, value); }));
  storeObservations_.push_back(
      openApps_->observe([&shared](const OpenApps& value) { shared.set(&Shared::openApps, value); }));
  // The tool store tells of every change of its own; only the installed set
  // is copied, and only when it differs.
  storeObservations_.push_back(tools_->observe([&shared](const ExternalToolStore& store) {
    std::lock_guard lock(shared.mutex);
    if (shared.tools != store.installed()) shared.tools = store.installed();
  }));
}

void AppEnvironment::installHooks() {
  const std::weak_ptr<Shared> weakShared = shared_;
  hooks_.customAction = [weakShared](const UUID& id) -> std::optional<CustomAction> {
    const auto shared = weakShared.lock();
    if (!shared) return std::nullopt;
    std::lock_guard lock(shared->mutex);
    const auto& actions = shared->customActions;
    const auto found =
        std::find_if(actions.begin(), actions.end(), [&](const CustomAction& action) { return action.id == id; });
    if (found == actions.end()) return std::nullopt;
    return *found;
  };
  hooks_.templates = [weakShared]() -> std::vector<NewFileTemplate> {
    const auto shared = weakShared.lock();
    return shared ? shared->get(&Shared::templates) : std::vector<NewFileTemplate>();
  };
  hooks_.openTools = [weakShared, this] {
    // Posted answers may arrive while the environment is being torn down.
    if (weakShared.lock()) openTools();
  };
  hooks_.openApps = [weakShared]() -> OpenApps {
    const auto shared = weakShared.lock();
    return shared ? shared->get(&Shared::openApps) : OpenApps();
  };
  hooks_.addFavorite = [weakShared, store = std::weak_ptr<FavoriteLocationsStore>(favoriteLocations_)](
                           const FileURL& folder, std::stop_token stop) {
    const auto shared = weakShared.lock();
    if (!shared) return false;
    const auto added = shared->ask<bool>(
        [store, folder]() -> std::optional<bool> {
          const auto favorites = store.lock();
          if (!favorites) return std::nullopt;
          return favorites->add(folder);
        },
        stop);
    return added.value_or(false);
  };
}

ActionRegistry AppEnvironment::registry() const {
  return ActionRegistry::builtIn().merging(customActions_->definitions());
}

std::shared_future<ActionResult> AppEnvironment::execute(const ActionRequest& request) {
  return coordinator_->submit(request);
}

void AppEnvironment::cancelRequest(const UUID& requestID) { coordinator_->cancel(requestID); }

ExecutionContext AppEnvironment::makeContext() const {
  const AppSettings settings = shared_->get(&Shared::settings);
  const auto post = options_.postToMain;

  ExecutionContext context;
  context.conflictPolicy = settings.conflictPolicy;
  context.pasteboard = options_.pasteboard;
  context.workspace = std::make_shared<SystemWorkspace>(settings.revealsResults, options_.revealResults);
  context.panels = panels_;
  context.conflicts = conflicts_;
  context.notifications = options_.notifications;
  // Found from the copy of the list, without waiting for the main thread. A
  // folder found under a new name is found the same way next time; the store
  // records the new name on the main thread when it gets to it.
  context.resolveLocation = [weakShared = std::weak_ptr<Shared>(shared_),
                             store = std::weak_ptr<FavoriteLocationsStore>(favoriteLocations_),
                             post](const UUID& id) -> std::optional<FileURL> {
    const auto shared = weakShared.lock();
    if (!shared) return std::nullopt;
    const auto favorites = shared->get(&Shared::favorites);
    const auto found = std::find_if(favorites.begin(), favorites.end(),
                                    [&](const FavoriteLocation& location) { return location.id == id; });
    if (found == favorites.end()) return std::nullopt;
    const auto whereabouts = FavoriteLocationsStore::locate(*found);
    if (!whereabouts) return std::nullopt;
    if (whereabouts->renamed) {
      post([store, id] {
        if (const auto favorites = store.lock()) favorites->resolve(id);
      });
    }
    return whereabouts->url;
  };
  context.tools = shared_->get(&Shared::tools);
  context.outputPolicy = settings.outputPolicy;
  context.rememberOutputMode = [store = std::weak_ptr<SettingsStore>(settings_), post](OutputMode mode) {
    post([store, mode] {
      // The store writes only when the policy actually changes.
      if (const auto settings = store.lock()) {
        settings->update([mode](AppSettings& value) { value.outputPolicy = outputPolicy(mode); });
      }
    });
  };
  context.memory = parameterMemory_;
  context.transcriptionModel = settings.transcriptionModel;
  return context;
}

std::optional<ExecutionError> AppEnvironment::gate(const ActionRequest& request, const ExecutionContext& context,
                                                   std::stop_token stop) const {
  const ActionDefinition* definition = startupRegistry_.find(request.actionID);
  if (!definition || definition->parameterKind.complexKind() != ComplexUIKind::smartRenameWindow) {
    return std::nullopt;
  }
  // On the request's thread: the factory reads the key from the keyring.
  if (aiFactory_ && aiFactory_->makeProvider(shared_->get(&Shared::settings))) return std::nullopt;

  const bool configure =
      context.panels &&
      context.panels->confirm(L10n::string("ai.notConfigured.title"), L10n::string("ai.notConfigured.message"),
                              L10n::string("ai.notConfigured.configure"), false, stop);
  if (configure && !stop.stop_requested()) {
    options_.postToMain([self = std::weak_ptr<AppEnvironment*>(self_)] {
      if (const auto environment = self.lock()) (*environment)->openAISettings();
    });
  }
  return ExecutionError::aiNotConfigured();
}

void AppEnvironment::present(const ActionFeedback& notice) const {
  options_.postToMain([self = std::weak_ptr<AppEnvironment*>(self_), notice] {
    if (const auto environment = self.lock(); environment && (*environment)->feedback_) {
      (*environment)->feedback_(notice);
    }
  });
}

void AppEnvironment::recordUse(const ActionID& id, const std::optional<InvocationParameter>& parameter) const {
  options_.postToMain(
      [store = std::weak_ptr<ActionPreferenceStore>(actionPreferences_), id, parameter, at = options_.now()] {
        if (const auto preferences = store.lock()) preferences->recordUse(id, parameter, at);
      });
}

void AppEnvironment::openTools() {
  setPendingNavigation(NavigationItem::tools);
  showMainWindow();
}

void AppEnvironment::openAISettings() {
  setPendingAISettings(true);
  setPendingNavigation(NavigationItem::preferences);
  showMainWindow();
}

MenuComposeSources AppEnvironment::composeSources() const {
  const AppSettings& settings = settings_->settings();
  MenuComposeSources sources;
  sources.showIcons = settings.showMenuIcons;
  sources.collapseRarelyUsed = settings.collapseRarelyUsed;
  sources.smartRenameEnabled = settings.smartRenameEnabled;
  sources.smartBatchRenameEnabled = settings.smartBatchRenameEnabled;
  sources.companionHidden = companions_->hiddenActions();
  sources.locations = favoriteLocations_->choices();
  sources.newFileTemplates = newFileTemplates_->choices();
  sources.openApps = openApps_->apps();
  sources.installedTools = shared_->get(&Shared::tools).installed();
  sources.now = options_.now();
  return sources;
}

MenuComposeOptions AppEnvironment::composeOptions() const {
  const ActionRegistry actions = registry();
  return makeMenuComposeOptions(composeSources(), actions, applications_->facts(actions));
}

std::set<ActionID> AppEnvironment::unavailableActions() const {
  const ActionRegistry actions = registry();
  std::set<ActionID> unavailable = applications_->unavailableActions(actions);
  unavailable.merge(actions.actionsRequiringMissingTools(shared_->get(&Shared::tools).installed()));
  return unavailable;
}

MenuModel AppEnvironment::composeMenu(const PalvexContext& context) const {
  return MenuComposer::compose(context, menuConfiguration_->configuration(), actionPreferences_->preferences(),
                               registry(), composeOptions());
}

void AppEnvironment::setPendingNavigation(std::optional<NavigationItem> item) {
  if (item == pendingNavigation_) return;
  pendingNavigation_ = item;
  pendingNavigationObservers_.notify(pendingNavigation_);
}

void AppEnvironment::setPendingAISettings(bool pending) {
  if (pending == pendingAISettings_) return;
  pendingAISettings_ = pending;
  pendingAISettingsObservers_.notify(pendingAISettings_);
}

void AppEnvironment::showMainWindow() const {
  if (showMainWindow_) showMainWindow_();
}

void AppEnvironment::setShowMainWindow(std::function<void()> show) {
  showMainWindow_ = std::move(show);
  showMainWindowObservers_.notify(showMainWindow_);
}

}  // namespace palvex
