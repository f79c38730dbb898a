/*
 * Turns launches, request URLs, named actions, tray commands and quitting into work on one main
 * window and the shared environment. Page requests go into a pending slot that the window reads,
 * so a request made before the window exists waits until it shows. The window is made on the first
 * show, with a factory for each page, and later shows bring the same one back. Showing it also
 * refreshes the extension's state and drains the request inbox. In test-host mode no window, tray
 * item or dialog is made. Callbacks that can fire late hold a QPointer and do nothing once the
 * delegate is gone.
 */
#include "palvex/shell/widgets/AppDelegate.hpp"

#include <QApplication>
#include <QMessageBox>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/feedback/SystemNotifications.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/RemovalQuestion.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/about/widgets/AboutPage.hpp"
#include "palvex/pages/customactions/widgets/CustomActionsPage.hpp"
#include "palvex/pages/locations/widgets/LocationsPage.hpp"
#include "palvex/pages/menueditor/widgets/MenuEditorPage.hpp"
#include "palvex/pages/preferences/widgets/PreferencesPage.hpp"
#include "palvex/pages/products/LiveFeaturedAppsLoader.hpp"
#include "palvex/pages/products/widgets/ProductsPage.hpp"
#include "palvex/pages/onboarding/widgets/OnboardingPage.hpp"
#include "palvex/pages/permissions/widgets/ExtensionPolling.hpp"
#include "palvex/pages/permissions/widgets/FilesExtensionDialog.hpp"
#include "palvex/pages/permissions/widgets/PermissionsPage.hpp"
#include "palvex/pages/permissions/widgets/RestartConfirmation.hpp"
#include "palvex/pages/templates/widgets/NewFileTemplatesPage.hpp"
#include "palvex/pages/tools/DesktopHelpers.hpp"
#include "palvex/pages/tools/SpeechModelsState.hpp"
#include "palvex/pages/tools/widgets/ToolsPage.hpp"
#include "palvex/pipeline/upscale/CustomUpscaleModels.hpp"
#include "palvex/platform/DesktopApplications.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/shell/AppEnvironment.hpp"
#include "palvex/shell/widgets/MainWindow.hpp"
#include "palvex/shell/widgets/StatusBarController.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

AppDelegate::AppDelegate(Dependencies dependencies, const LaunchOptions& launch, QObject* parent)
    : QObject(parent),
      application_(dependencies.application),
      environment_(dependencies.environment),
      scheduler_(std::move(dependencies.scheduler)),
      mode_(dependencies.mode),
      launchedInBackground_(launch.startsInBackground()),
      quit_(std::move(dependencies.quit)) {
  // Without a quit function from the caller, quitting ends the Qt application. The lambda captures
  // the application itself and not this, so it does not depend on the delegate.
  if (!quit_) quit_ = [&application = application_] { application.quit(); };
}

AppDelegate::~AppDelegate() {
  // The environment outlives the delegate; what it was handed must not.
  environment_.setShowMainWindow({});
  environment_.extensionStatus().setManagementInterface({});
  // The extension dialog may be a child of the main window, so it goes first; deleting the window
  // would delete its children too. Deleting a null pointer does nothing, so it does not matter
  // which of the three were made.
  delete extensionDialog_;
  delete quitQuestion_;
  delete mainWindow_;
}

MainWindow* AppDelegate::mainWindow() const { return mainWindow_; }

// Only the navigation bridge is set up in every mode. The test host stops after it, so appearance,
// first show, tray and the callbacks given to the environment belong to the other modes.
void AppDelegate::finishLaunching() {
  // Whatever the page asks for reaches the window through its requests.
  observations_.push_back(environment_.observePendingNavigation([this](const std::optional<NavigationItem>& item) {
    if (!item) return;
    navigation_.request(*item);
    // The request has been passed on, so the environment's copy is cleared. If that brings a
    // nullopt back to this observer, the check at its top turns it away.
    environment_.setPendingNavigation(std::nullopt);
  }));
  if (mode_ == Mode::testHost) return;

  applyAppearance();
  if (launchedInBackground_) {
    Log::app().info("Launched in background");
  } else {
    // The delay leaves time for a request URL to arrive just after the start. If handleURL has
    // accepted one by then, the window stays closed and only the request runs.
    firstShow_ = scheduler_->schedule(firstShowDelay, [this] {
      if (!receivedRequestURL_) showMainWindow();
    });
  }
  QPointer<AppDelegate> self(this);
  environment_.extensionStatus().setManagementInterface([self] {
    if (self) self->showExtensionDialog();
  });
  // The tray menu reads the extension's state afresh each time it opens.
  statusBar_ = std::make_unique<StatusBarController>(
      StatusBarController::Dependencies{environment_.settings(),
                                        [this](const StatusBarCommand& command) { perform(command); },
                                        [this] {
                                          environment_.extensionStatus().refresh();
                                          return environment_.extensionStatus().state();
                                        }},
      StatusBarController::Installation::install);
  environment_.setShowMainWindow([self] {
    if (self) self->showMainWindow();
  });
}

// The result of handleURL is dropped, so a URI that is no request is passed over and the ones
// after it are still handled.
void AppDelegate::open(const std::vector<std::string>& uris) {
  for (const auto& uri : uris) handleURL(uri);
}

// Returns true once the URL holds a request id, even if there is no inbox to pass it to. Any other
// URL returns false and leaves receivedRequestURL_ as it was, so it does not hold back the delayed
// first show.
bool AppDelegate::handleURL(std::string_view url) {
  const auto id = IPCContracts::requestID(url);
  if (!id) return false;
  receivedRequestURL_ = true;
  Log::ipc().info("Request URL received " + id->string());
  if (auto* inbox = environment_.requestInbox()) inbox->handle(*id);
  return true;
}

// showMainWindow ends in becameActive by itself; the test host has no window to show, so it calls
// that step directly.
void AppDelegate::activate() {
  if (mode_ == Mode::testHost) {
    becameActive();
    return;
  }
  showMainWindow();
}

// Catches up with what may have happened while the program was not in front: the extension's state
// may differ and requests may be waiting in the inbox.
void AppDelegate::becameActive() {
  environment_.extensionStatus().refresh();
  if (auto* inbox = environment_.requestInbox()) inbox->drain();
  // The activation does not wait for the check.
  QPointer<AppDelegate> self(this);
  // The check runs in a later turn of the main loop, when the delegate may already be gone, hence
  // the QPointer.
  postToMainContext([self] {
    if (self) self->environment_.companions().check();
  });
}

// Returns false, with nothing done, for a name that matches no launch command.
bool AppDelegate::performAction(const std::string& name) {
  const auto command = launchCommandFromRawValue(name);
  if (!command) return false;
  perform(*command);
  return true;
}

// Preferences and quit are turned into tray commands, so a launch action and the tray share one
// path, including the question before quitting.
void AppDelegate::perform(LaunchCommand command) {
  switch (command) {
    case LaunchCommand::show:
      showMainWindow();
      break;
    case LaunchCommand::preferences:
      perform(StatusBarCommand::open(NavigationItem::preferences));
      break;
    case LaunchCommand::quit:
      perform(StatusBarCommand::quit());
      break;
  }
}

void AppDelegate::perform(const StatusBarCommand& command) {
  switch (command.kind) {
    case StatusBarCommand::Kind::open:
      // The request comes before the show. A new or hidden window takes it in its showEvent; a
      // visible one hears it at once through its observer. A command without a page just shows the
      // window.
      if (command.page) navigation_.request(*command.page);
      showMainWindow();
      break;
    case StatusBarCommand::Kind::toggleExtension:
      environment_.extensionStatus().toggle();
      break;
    case StatusBarCommand::Kind::quit:
      quit();
      break;
  }
}

// Quits at once when no action is in progress, otherwise asks first. The test host never asks, so
// nothing there waits for an answer.
void AppDelegate::quit() {
  const std::size_t running = environment_.coordinator().inProgress().size();
  if (running == 0 || mode_ == Mode::testHost) {
    quit_();
    return;
  }
  // One question at a time; a second Quit brings it back to the front.
  if (!quitQuestion_) {
    const QString question = qText(L10n::format("app.quit.running %lld", static_cast<long long>(running)));
    QPointer<AppDelegate> self(this);
    // The question has no parent, so it can show while the main window is hidden or was never
    // made.
    quitQuestion_ = askBeforeRemoving(nullptr, RemovalQuestion{QStringLiteral("app.quit.running"), question, QString(),
                                                               "app.quit.confirm"},
                                      [self](bool quit) {
                                        // A declined question leaves the program and its actions
                                        // running. The answer can come long after the call, so the
                                        // delegate is checked again.
                                        if (!self || !quit) return;
                                        Log::app().info("Quit while actions ran; they are stopped");
                                        self->quit_();
                                      });
  }
  quitQuestion_->show();
  quitQuestion_->raise();
  quitQuestion_->activateWindow();
}

QMessageBox* AppDelegate::quitQuestion() const { return quitQuestion_; }

// Makes no page itself: it returns factories that the window calls when a page is selected, and
// each call gives a new widget. The snapshot options reach only the menu editor.
std::map<NavigationItem, MainWindow::PageFactory> AppDelegate::pageFactories(const SnapshotOptions& snapshot) {
  QPointer<AppDelegate> self(this);
  std::map<NavigationItem, MainWindow::PageFactory> pages;
  pages[NavigationItem::customActions] = [this](NavigationItem) -> QWidget* {
    auto notifications = std::make_shared<SystemNotifications>();
    CustomActionSheetServices services;
    // The lambda shares ownership of the notifications object, which would otherwise be gone as
    // soon as the factory returns.
    services.notificationsAuthorized = [notifications] { return notifications->ensureAuthorized(); };
    services.scheduler = scheduler_;
    return new CustomActionsPage(environment_.customActions(), std::move(services));
  };
  // The templates page hands the window's undo history to its store.
  pages[NavigationItem::newFile] = [this, self](NavigationItem) -> QWidget* {
    auto undo = self && self->mainWindow_ ? self->mainWindow_->undoManager() : nullptr;
    return new NewFileTemplatesPage(environment_.newFileTemplates(), std::move(undo), scheduler_);
  };
  pages[NavigationItem::favoriteLocations] = [this](NavigationItem) -> QWidget* {
    return new LocationsPage(environment_.favoriteLocations(), scheduler_);
  };
  // The environment outlives the window and its pages: the page holds its
  // stores without owning them.
  pages[NavigationItem::tools] = [this](NavigationItem) -> QWidget* {
    ToolsPage::Dependencies tools;
    // The shared_ptr aliases an empty one: it points at the store but has no owner count, so
    // nothing is deleted when the last copy goes, and no copy keeps the store alive. The other
    // wrappers in this method work the same way.
    tools.source = storeToolsSource(std::shared_ptr<ExternalToolStore>(std::shared_ptr<void>(), &environment_.tools()));
    tools.settings = std::shared_ptr<SettingsStore>(std::shared_ptr<void>(), &environment_.settings());
    tools.companions = &environment_.companions();
    tools.scheduler = scheduler_;
    tools.chooseExecutable = ToolsPage::defaultChooser();
    tools.openWebPage = [](const std::string& url) { return DesktopApplications::openWebPage(url); };
    tools.openTerminal = ToolsDesktop::openTerminal;
    tools.revealFolder = ToolsDesktop::revealFolder;
    tools.customModelsRoot = CustomUpscaleModels::defaultRoot();
    tools.speechModelsFolder = speechModelsFolder();
    tools.loadSpeechModels = speechModelFiles;
    tools.speechModelName = speechModelName;
    return new ToolsPage(std::move(tools));
  };
  // The window belongs to this delegate, so the page cannot outlive it.
  pages[NavigationItem::contextMenu] = [this, self, snapshot](NavigationItem) -> QWidget* {
    return new MenuEditorPage(MenuEditorPage::Dependencies{
        environment_,
        MainContextScheduler::shared(),
        [self]() -> std::shared_ptr<UndoManager> {
          // Looked up at each call and not once in advance: the window's constructor already makes
          // its first page, and mainWindow_ is set only after that constructor returns.
          return self && self->mainWindow_ ? self->mainWindow_->undoManager() : nullptr;
        },
        [self] { return self && self->systemPrefersDark_; },
        snapshot,
    });
  };
  pages[NavigationItem::permissions] = [this](NavigationItem) -> QWidget* {
    return new PermissionsPage(environment_.extensionStatus(), environment_.permissions());
  };
  pages[NavigationItem::about] = [this](NavigationItem) -> QWidget* {
    return new AboutPage(AboutInfo::current());
  };
  // The settings and the keyring belong to the environment, which outlives
  // every page.
  pages[NavigationItem::preferences] = [this, self](NavigationItem) -> QWidget* {
    PreferencesPage::Dependencies dependencies{environment_.settings()};
    // Each call makes a new model, but they all work on the environment's one settings store and
    // one credential store.
    dependencies.makeAIModel = [this] {
      return std::make_shared<AIServiceSettingsModel>(
          std::shared_ptr<SettingsStore>(std::shared_ptr<SettingsStore>(), &environment_.settings()),
          std::shared_ptr<CredentialStore>(std::shared_ptr<CredentialStore>(), &environment_.credentials()));
    };
    dependencies.isAIRequested = [this] { return environment_.pendingAISettings(); };
    dependencies.clearAIRequest = [this] { environment_.setPendingAISettings(false); };
    // The callback takes no value, so the bool is dropped here; isAIRequested gives the current
    // one.
    dependencies.observeAIRequest = [this](std::function<void()> changed) {
      return environment_.observePendingAISettings([changed = std::move(changed)](const bool&) { changed(); });
    };
    return new PreferencesPage(std::move(dependencies));
  };
  pages[NavigationItem::products] = [this](NavigationItem) -> QWidget* {
    ProductsPage::Dependencies dependencies;
    dependencies.loader = std::make_shared<LiveFeaturedAppsLoader>();
    dependencies.locator = std::shared_ptr<CompanionLocating>(std::shared_ptr<CompanionLocating>(),
                                                              &environment_.companionRegistry().locator());
    return new ProductsPage(std::move(dependencies));
  };
  return pages;
}

QWidget* AppDelegate::onboardingPage() {
  return new OnboardingPage(environment_.extensionStatus(), environment_.permissions(), environment_.settings());
}

// Makes the window on the first call and afterwards shows, raises and activates the same one,
// since closing only hides it. Each call ends in becameActive.
void AppDelegate::showMainWindow() {
  if (mode_ == Mode::testHost) return;
  // Newly installed terminals and editors show up.
  environment_.openApps().refresh();
  if (!mainWindow_) {
    QPointer<AppDelegate> self(this);
    // Until the first start is done, every page is the onboarding page.
    auto pages = pageFactories();
    for (auto& [item, factory] : pages) {
      // The setting is read at each call, not when the window is made, so after the first start
      // reloadPage gets the real page from the same factory. The original factory is moved into
      // the wrapper before the wrapper takes its place in the map.
      factory = [this, make = std::move(factory)](NavigationItem item) -> QWidget* {
        if (environment_.settings().settings().hasCompletedOnboarding) return make(item);
        return onboardingPage();
      };
    }
    mainWindow_ = new MainWindow(MainWindow::Dependencies{
        environment_.settings(),
        navigation_,
        std::move(pages),
        [this] {
          // Refreshed before it is read, so the footer does not show the state of an earlier
          // check.
          environment_.extensionStatus().refresh();
          return environment_.extensionStatus().state();
        },
        [self] { return self && self->systemPrefersDark_; },
        [this] { environment_.extensionStatus().openManagementInterface(); },
        [self] {
          if (!self || !self->mainWindow_) return;
          // The restart runs only after the user has answered, so both the window and the delegate
          // are checked: the window before asking, the delegate again before acting.
          confirmRestartOfFiles(self->mainWindow_, [self] {
            if (self) self->environment_.permissions().restartFiles();
          });
        },
    });
    // The first-start page gives way to the selected page once its button
    // has done its work.
    observations_.push_back(environment_.settings().observe(
        [self, completed = environment_.settings().settings().hasCompletedOnboarding](const AppSettings& settings) mutable {
          // The flag lives in the lambda and lets the reload happen at most once. If the first
          // start was done before the window was made, it begins as true and nothing is reloaded.
          if (completed || !settings.hasCompletedOnboarding) return;
          completed = true;
          if (self && self->mainWindow_) self->mainWindow_->reloadPage();
        }));
    // Polled every 2 s while the window shows; the footer follows.
    new ExtensionPolling(mainWindow_, environment_.extensionStatus());
    observations_.push_back(environment_.extensionStatus().observe([self](const FilesExtensionState&) {
      if (self && self->mainWindow_) self->mainWindow_->refreshExtensionState();
    }));
  }
  mainWindow_->show();
  mainWindow_->raise();
  mainWindow_->activateWindow();
  becameActive();
}

void AppDelegate::showExtensionDialog() {
  if (mode_ == Mode::testHost) return;
  if (!extensionDialog_) {
    // Only a visible window becomes the parent; with the window closed or never made, the dialog
    // stands on its own.
    QWidget* parent = mainWindow_ && mainWindow_->isVisible() ? mainWindow_.data() : nullptr;
    extensionDialog_ = new FilesExtensionDialog(environment_.extensionStatus(), environment_.permissions(), parent);
    // Closing deletes this dialog, unlike the main window, which is kept and only hidden.
    extensionDialog_->setAttribute(Qt::WA_DeleteOnClose);
  }
  extensionDialog_->show();
  extensionDialog_->raise();
  extensionDialog_->activateWindow();
}

void AppDelegate::applyAppearance() {
  // The namespace is needed: inside the class the bare name finds this method, which takes no
  // arguments, and hides the free function.
  palvex::applyAppearance(application_, environment_.settings().settings().appearance, systemPrefersDark_);
}

// Does its work once: a second call finds the watch in place and returns.
void AppDelegate::followDesktopAppearance() {
  if (mode_ == Mode::testHost || appearanceWatch_) return;
  QPointer<AppDelegate> self(this);
  appearanceWatch_ = std::make_unique<DesktopAppearanceWatch>([self](bool prefersDark) {
    if (self) self->setSystemPrefersDark(prefersDark);
  });
  // Asked after the watch is in place, so a change between the two steps is not missed. An empty
  // answer leaves the current value alone.
  queryDesktopPrefersDark([self](std::optional<bool> prefersDark) {
    if (self && prefersDark) self->setSystemPrefersDark(*prefersDark);
  });
}

void AppDelegate::setSystemPrefersDark(bool prefersDark) {
  // The watch and the query may report the same value; the second report then changes nothing and
  // repaints nothing.
  if (systemPrefersDark_ == prefersDark) return;
  systemPrefersDark_ = prefersDark;
  // Other modes still record the value, which the window and the menu editor read through their
  // callbacks, but leave the application's look alone.
  if (mode_ == Mode::application) applyAppearance();
}

}  // namespace palvex
