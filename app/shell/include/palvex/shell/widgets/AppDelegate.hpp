#pragma once

// The program's delegate: what happens at launch, on every activation, for
// every request URL and for every command of the tray menu and the desktop
// entry. It owns the tray item and the one main window; the environment and
// the application are the program's.
//
// Launch: finishLaunching() applies the appearance, makes the tray item, and,
// unless the program started in the background, shows the main window 350 ms
// later, but only when no request URL has arrived by then. A request URL,
// whenever it comes, is handed to the request inbox; anything else that
// arrives as a URL is ignored.
//
// Activation (Activate on the bus, or any showing of the window) starts
// every request waiting in the queue (so requests whose wake-up was lost
// still run) and checks the companion applications.
//
// A test host (see AppDelegate::Mode) makes no tray item and never shows a
// window.
//
// Main thread only.
//
// Quit (the tray menu, the desktop entry's "quit") ends the program at once
// when no action runs. While actions run it asks first ("1 action is
// running. Quit and stop it?"), with Cancel as the default; what a quit
// stops stores no result, so the next start reports it as interrupted, as it
// does a request of a killed run. The end of the session (SIGTERM at logout,
// see main) quits without asking: a question would hold up the logout, and
// what it stops is reported the same way.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include "palvex/shell/LaunchOptions.hpp"
#include "palvex/shell/NavigationRequests.hpp"
#include "palvex/pages/menueditor/SnapshotOptions.hpp"
#include "palvex/shell/StatusMenuModel.hpp"
#include "palvex/shell/widgets/MainWindow.hpp"
#include "palvex/platform/DesktopAppearance.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/Observers.hpp"

class QApplication;
class QMessageBox;

namespace palvex {

class AppEnvironment;
class FilesExtensionDialog;
class MainWindow;
class StatusBarController;

class AppDelegate final : public QObject {
  Q_OBJECT

 public:
  enum class Mode { application, testHost };

  // How long after launching the window comes up on a normal start.
  static constexpr std::chrono::milliseconds firstShowDelay{350};

  struct Dependencies {
    QApplication& application;
    AppEnvironment& environment;
    // The deferred first show's clock.
    std::shared_ptr<Scheduler> scheduler;
    Mode mode = Mode::application;
    // Ends the program's main loop. None: the application's quit().
    std::function<void()> quit = {};
  };

  // Decides the launch mode from `launch` (see LaunchOptions). The
  // environment and the application must outlive the delegate.
  AppDelegate(Dependencies dependencies, const LaunchOptions& launch, QObject* parent = nullptr);
  ~AppDelegate() override;

  // The launch steps above; call once, before the main loop runs.
  void finishLaunching();

  // The URIs of an Open call or of the command line: each request URL is
  // handed to the inbox, in order; anything else is ignored.
  void open(const std::vector<std::string>& uris);
  // One URL: for a request URL (IPCContracts::requestID) marks a request URL
  // as received, logs "Request URL received <UUID>" (ipc) and has the inbox
  // run it; true then. False, and nothing happens, for any other text.
  bool handleURL(std::string_view url);

  // Activate on the bus: shows the main window (which activates).
  void activate();
  // One activation: drains the request inbox and checks the companions.
  void becameActive();

  // The desktop entry's command by name ("show", "preferences", "quit");
  // false for a name it does not know.
  bool performAction(const std::string& name);
  void perform(LaunchCommand command);
  // A command of the tray menu.
  void perform(const StatusBarCommand& command);
  // Quits, asking first while actions run (see above).
  void quit();
  // The question a quit asks while actions run, while it is open.
  QMessageBox* quitQuestion() const;

  // The main window's pages, each made by its factory when it is shown;
  // `snapshot` tells the menu editor what to open on for snapshot mode. The
  // pages hold the environment and this delegate, which must outlive them.
  std::map<NavigationItem, MainWindow::PageFactory> pageFactories(const SnapshotOptions& snapshot = {});

  // The onboarding page, which the window shows in place of every page until
  // the first start is done.
  QWidget* onboardingPage();

  // Brings the main window up, making it on first use, and activates.
  // Nothing in a test host.
  void showMainWindow();
  // The "Files extension" dialog (one at a time), over the main window when
  // it shows. Nothing in a test host.
  void showExtensionDialog();

  // Sets the application's look from the settings' appearance; `system`
  // follows `systemPrefersDark` (light until the desktop has answered).
  void applyAppearance();
  void setSystemPrefersDark(bool prefersDark);
  bool systemPrefersDark() const { return systemPrefersDark_; }
  // Asks the desktop for its light or dark preference and follows its
  // changes while the delegate lives (the settings portal on the session
  // bus). Nothing in a test host.
  void followDesktopAppearance();

  bool launchedInBackground() const { return launchedInBackground_; }
  bool receivedRequestURL() const { return receivedRequestURL_; }
  // The main window once it was first shown; null before.
  MainWindow* mainWindow() const;
  StatusBarController* statusBar() const { return statusBar_.get(); }

 private:
  QApplication& application_;
  AppEnvironment& environment_;
  std::shared_ptr<Scheduler> scheduler_;
  Mode mode_;
  bool launchedInBackground_ = false;
  bool receivedRequestURL_ = false;
  bool systemPrefersDark_ = false;
  NavigationRequests navigation_;
  std::unique_ptr<StatusBarController> statusBar_;
  QPointer<MainWindow> mainWindow_;
  QPointer<FilesExtensionDialog> extensionDialog_;
  QPointer<QMessageBox> quitQuestion_;
  std::function<void()> quit_;
  ScheduledCall firstShow_;
  std::unique_ptr<DesktopAppearanceWatch> appearanceWatch_;
  std::vector<Observation> observations_;
};

}  // namespace palvex
