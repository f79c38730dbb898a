// The palvex program: the tray application that runs the file manager's
// requests and holds the settings. One instance runs per user; it owns the
// session-bus name "com.tomsel.palvex". A second start hands what it was
// started with to that instance and ends, before anything heavy is made.
//
// PALVEX_SNAPSHOT_DIR=<folder> renders the pages (and windows) to PNG files
// and ends: see SnapshotMode.hpp.
//
// PALVEX_TEST_HOST=1 makes a test host: the stores live in a scratch
// container (removed at exit), the login item and the secrets in memory, and
// there is no tray item and no window.

#include <glib-unix.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/ProgressPresenter.hpp"
#include "palvex/feedback/SystemNotifications.hpp"
#include "palvex/feedback/ToastPresenter.hpp"
#include "palvex/feedback/widgets/BrandIcon.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/feedback/widgets/ProgressPanel.hpp"
#include "palvex/feedback/widgets/ToastPanel.hpp"
#include "palvex/media/MediaEngineRelease.hpp"
#include "palvex/pipeline/QuietRelease.hpp"
#include "palvex/platform/ApplicationBus.hpp"
#include "palvex/platform/DesktopAppearance.hpp"
#include "palvex/platform/HeapRelease.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/platform/SecretServiceCredentialStore.hpp"
#include "palvex/services/ai/SmartRenameHook.hpp"
#include "palvex/shell/AppEnvironment.hpp"
#include "palvex/shell/LaunchOptions.hpp"
#include "palvex/shell/widgets/AppDelegate.hpp"
#include "palvex/snapshots/SnapshotRequest.hpp"
#include "palvex/snapshots/widgets/SnapshotMode.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/stores/Secrets.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/CredentialStore.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ScratchFolder.hpp"
#include "palvex/windows/archiveoptions/widgets/ArchiveOptionsWindow.hpp"
#include "palvex/windows/batchrename/widgets/BatchRenameWindow.hpp"
#include "palvex/windows/crop/widgets/CropWindow.hpp"
#include "palvex/windows/fileinfo/widgets/FileInfoWindow.hpp"
#include "palvex/windows/frameoptions/widgets/FrameOptionsWindow.hpp"
#include "palvex/windows/mergeorder/widgets/MergeOrderWindow.hpp"
#include "palvex/windows/newfile/widgets/NewFileWindows.hpp"
#include "palvex/windows/outputmode/widgets/OutputModeWindow.hpp"
#include "palvex/windows/scriptparameters/widgets/CustomActionParametersWindow.hpp"
#include "palvex/windows/upscale/widgets/UpscaleOptionsWindow.hpp"

namespace {

using namespace palvex;

// How long a second start waits for the running instance to answer.
constexpr auto kHandOffTimeout = std::chrono::seconds(10);
// How long the program has run no request before it gives back the heaps'
// free pages, and before it lets go of what the media engines hold.
constexpr auto kHeapQuiet = std::chrono::seconds(5);
constexpr auto kEngineQuiet = std::chrono::seconds(30);

bool isTestHost() {
  const char* value = std::getenv("PALVEX_TEST_HOST");
  return value != nullptr && std::string(value) == "1";
}

// Hands the start over to the running instance; the exit status.
int handOver(const LaunchOptions& launch) {
  try {
    RemoteApplication running;
    for (const auto& call : handOffsFor(launch)) {
      switch (call.kind) {
        case HandOff::Kind::open:
          running.open(call.urls, kHandOffTimeout);
          break;
        case HandOff::Kind::activate:
          running.activate(kHandOffTimeout);
          break;
        case HandOff::Kind::activateAction:
          running.activateAction(std::string(rawValue(*call.command)), kHandOffTimeout);
          break;
      }
    }
    return 0;
  } catch (const ApplicationBusError& error) {
    std::fprintf(stderr, "palvex: could not reach the running instance: %s\n", error.what());
    Log::ipc().error("Hand-off to the running instance failed", error);
    return 1;
  }
}

// Set when a signal asked the program to end; a signal handled before the
// event loop runs (quit() then does nothing) is remembered here.
bool quitRequested = false;

gboolean quitOnSignal(gpointer) {
  quitRequested = true;
  QApplication::quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any other thread exists, so that every heap keeps to it.
  HeapRelease::fixThresholds();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const LaunchOptions launch = parseLaunchArguments(arguments);
  const bool testHost = isTestHost();

  // Snapshot mode draws and ends on its own: it neither takes the bus name
  // nor hands over to a running instance, and leaves the user's files alone.
  if (const auto snapshots = SnapshotRequest::fromProcess()) return runSnapshotMode(argc, argv, *snapshots);

  // Without a display (a headless session, a start by the bus before the
  // desktop is up) the program still runs its requests, with no window.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  // One instance per user; the name is asked for before anything else is made.
  std::unique_ptr<ApplicationService> service;
  try {
    service = ApplicationService::tryOwn();
    if (!service) return handOver(launch);
  } catch (const ApplicationBusError& error) {
    // Without the bus nothing can wake the program, but it still runs what
    // waits in the queue whenever it is activated.
    Log::ipc().error("Running without the session bus", error);
  }
  if (launch.command == LaunchCommand::quit) return 0;

  QApplication application(argc, argv);
  QApplication::setApplicationName("palvex");
  // Window titles end in this name, and a window without a title shows it.
  QApplication::setApplicationDisplayName(QString::fromStdString(L10n::string("app.name")));
  QApplication::setDesktopFileName("com.tomsel.palvex");
  QApplication::setWindowIcon(BrandIcon::applicationIcon());
  QApplication::setQuitOnLastWindowClosed(false);

  // Blocks on the bus: before the main loop, so nothing waits on it.
  if (!testHost) Secrets::migrateLegacyItems();

  // The test host's container: a private scratch folder, removed at exit.
  std::optional<ScratchFolder> scratch;
  FileURL container;
  std::shared_ptr<LoginItemControlling> loginItem;
  std::shared_ptr<CredentialStore> credentials;
  if (testHost) {
    scratch.emplace("testhost", ScratchFolder::Stamp::none);
    container = scratch->url();
    // Its tools' folders are stamped, and swept, by its own container.
    ScratchFolder::stampWith(container);
    loginItem = std::make_shared<InMemoryLoginItem>();
    credentials = std::make_shared<InMemoryCredentialStore>();
  } else {
    container = AppGroup::containerURL();
    loginItem = std::make_shared<SystemLoginItem>();
    credentials = std::make_shared<ResilientCredentialStore>(
        std::make_shared<KeychainCredentialStore>(std::string(Secrets::service), std::string(AppGroup::identifier)),
        std::make_shared<LegacyKeychainCredentialStore>(std::string(Secrets::service)));
  }

  // The presenters outlive the environment, whose requests report to them.
  std::shared_ptr<ToastPresenter> toasts = makeApplicationToastPresenter();
  std::shared_ptr<ProgressPresenter> progress = makeApplicationProgressPresenter();
  LivePanels::Options panelOptions;
  panelOptions.pasteboard = std::make_shared<SystemPasteboard>();
  panelOptions.showUndoToast = [toasts](const ActionFeedback& feedback, UndoAction undo) {
    toasts->show(feedback, std::move(undo));
  };
  panelOptions.openNewFileNamePrompt = [](const auto& prompt, const FileURL& folder) {
    openNewFileNamePrompt(prompt, folder);
  };
  panelOptions.openTemplatePicker = [](const auto& prompt, const auto& choices) {
    openTemplatePicker(prompt, choices);
  };
  panelOptions.openCustomActionParameters = [](const auto& prompt, const auto& title, const auto& parameters,
                                               const auto& values) {
    openCustomActionParametersPrompt(prompt, title, parameters, values);
  };
  // What the option windows open in the main window; set once the
  // environment exists, read on the main thread when a window opens.
  auto openAISettings = std::make_shared<std::function<void()>>();
  auto openToolsPage = std::make_shared<std::function<void()>>();
  panelOptions.openBatchRename = [openAISettings](const auto& prompt, const auto& urls, RenameMode mode) {
    BatchRenameWindowDependencies dependencies;
    dependencies.model.suggest = SmartRenameHook::current();
    if (*openAISettings) dependencies.openSettings = *openAISettings;
    openBatchRenameWindow(prompt, urls, mode, std::move(dependencies));
  };
  panelOptions.openUpscaleOptions = [openToolsPage](const auto& prompt, const auto& engines, const auto& defaults,
                                                    const auto& customModels, const auto& modelSettings) {
    openUpscaleOptionsPrompt(prompt, engines, defaults, customModels, modelSettings, *openToolsPage);
  };
  panelOptions.prepareCrop = [](const FileURL& url, const Picture& picture) { return prepareCropWindow(url, picture); };
  // Filled in once the environment exists; the window reads it when it opens.
  auto archiveTools = std::make_shared<ArchiveToolHook>();
  panelOptions.openArchiveOptions = [archiveTools](const auto& prompt, ArchiveOptionsMode mode, const auto& sevenZip) {
    openArchiveOptionsPrompt(prompt, mode, sevenZip, *archiveTools);
  };
  panelOptions.openFrameOptions = [](const auto& prompt, double duration, const FrameOptions& defaults) {
    openFrameOptionsPrompt(prompt, duration, defaults);
  };
  panelOptions.openMergeOrder = [](const auto& prompt, const auto& urls, const std::string& title) {
    openMergeOrderPrompt(prompt, urls, title);
  };
  panelOptions.openOutputMode = [](const auto& prompt, std::int64_t count, OutputModeKind kind) {
    openOutputModePrompt(prompt, count, kind);
  };
  panelOptions.openFileInfo = [](const auto& shown, const FileInfo& info) { openFileInfoPanel(shown, info); };
  AppEnvironment::Feedback feedback = [toasts](const ActionFeedback& notice) { toasts->show(notice); };
  if (testHost) feedback = [](const ActionFeedback&) {};
  AppEnvironment::Options environmentOptions;
  // What the program gives back once no request runs: the heaps' free pages
  // soon; the recognizer's word lists and the engines' resident code after
  // half a quiet minute.
  std::vector<QuietRelease::Step> releaseSteps;
  releaseSteps.push_back({kHeapQuiet, HeapRelease::trim});
  releaseSteps.push_back({kEngineQuiet, [] {
                            releaseIdleMediaEngines();
                            HeapRelease::trim();
                          }});
  auto quietRelease =
      std::make_shared<QuietRelease>(MainContextScheduler::shared(), postToMainContext, std::move(releaseSteps));
  environmentOptions.requestStarted = [quietRelease] { quietRelease->started(); };
  environmentOptions.requestEnded = [quietRelease] { quietRelease->ended(); };
  environmentOptions.pasteboard = panelOptions.pasteboard;
  environmentOptions.notifications = std::make_shared<SystemNotifications>();

  // The session ends the program with a signal: end the main loop, so that
  // running requests are stopped (without asking: a question would hold up
  // the logout; the next start reports them as interrupted) and the scratch
  // container goes. Taken over
  // before the environment exists, so a signal that comes while it starts
  // (it announces itself as ready before the loop runs) is handled by the
  // loop once it runs instead of killing the program with its scratch left.
  g_unix_signal_add(SIGTERM, &quitOnSignal, nullptr);
  g_unix_signal_add(SIGINT, &quitOnSignal, nullptr);
  AppEnvironment environment(container, loginItem, std::nullopt, std::make_shared<LivePanels>(panelOptions),
                             std::make_shared<LiveConflictPrompt>(), credentials, progress, nullptr, nullptr,
                             std::move(feedback), std::move(environmentOptions));
  progress->setOnCancel([&environment](const UUID& id) { environment.cancelRequest(id); });
  progress->setActionNames([&environment](const ActionID& id) -> std::string {
    // A script action's "name key" is the name the user gave it.
    if (!id.isCustom()) return {};
    const ActionRegistry registry = environment.registry();
    const ActionDefinition* definition = registry.find(id);
    return definition ? definition->nameKey : std::string();
  });
  *openAISettings = [&environment] { environment.openAISettings(); };
  *openToolsPage = [&environment] { environment.openTools(); };
  archiveTools->installSevenZip = environment.installSevenZip();
  archiveTools->openTools = [&environment] { environment.openTools(); };

  AppDelegate delegate(
      AppDelegate::Dependencies{application, environment, MainContextScheduler::shared(),
                                testHost ? AppDelegate::Mode::testHost : AppDelegate::Mode::application},
      launch);
  delegate.finishLaunching();
  delegate.followDesktopAppearance();
  delegate.open(launch.requestURLs);
  if (launch.command) delegate.perform(*launch.command);

  if (service) {
    service->setHandlers(ApplicationService::Handlers{
        [&delegate] { delegate.activate(); },
        [&delegate](const std::vector<std::string>& uris) { delegate.open(uris); },
        [&delegate](const std::string& action) { return delegate.performAction(action); },
    });
  }

  const int status = quitRequested ? 0 : QApplication::exec();
  // Nothing reaches the delegate or the environment from the bus any more.
  service.reset();
  progress->setOnCancel({});
  *openAISettings = nullptr;
  *openToolsPage = nullptr;
  *archiveTools = {};
  return status;
}
