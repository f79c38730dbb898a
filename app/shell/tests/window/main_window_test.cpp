/*
 * These tests drive a real MainWindow through its sidebar, navigation requests, settings and
 * footer, and read the result back from child widgets found by object name. WindowFixture supplies
 * the dependencies: callbacks that read or count in its own fields, so a test changes a field,
 * triggers the window and checks what happened. The fixture has to be declared before the window,
 * since those callbacks point into it. Most tests switch the texts to test mode, where a label
 * shows its key instead of a translation.
 */
#include "palvex/shell/widgets/MainWindow.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/shell/AppInfo.hpp"
#include "palvex/shell/NavigationRequests.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;

// Settings, navigation requests and three plain sample pages (context menu,
// preferences, about) that count how often each was made.
struct WindowFixture {
  // Declaration order matters: the temporary home comes first and so is removed last, and the
  // container and clock must exist before the settings that are built from them.
  testing::ScopedHome home;
  testing::TempDir container;
  std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
  SettingsStore settings{FileURL::path(container.path().string(), true),
                         std::make_shared<ConfigurationPublisher>(clock, [] {}),
                         std::make_shared<InMemoryLoginItem>()};
  NavigationRequests navigation;
  std::map<NavigationItem, int> made;
  // The window reads this and systemDark through callbacks, so a new value has no effect until
  // something makes the window ask again.
  FilesExtensionState extensionState = FilesExtensionState::on;
  bool systemDark = false;
  int extensionSettingsOpened = 0;
  int restartsOffered = 0;

  // Without the extension state the callback stays empty, and the window then builds no extension
  // label or dot.
  MainWindow::Dependencies dependencies(bool withExtensionState = true) {
    MainWindow::Dependencies deps{settings, navigation, {}};
    // NavigationItem::tools gets no page, and two tests use it as the page that is not registered.
    for (const auto item : {NavigationItem::contextMenu, NavigationItem::preferences, NavigationItem::about}) {
      deps.pages[item] = [this](NavigationItem page) { return samplePage(page); };
    }
    if (withExtensionState) deps.extensionState = [this] { return extensionState; };
    deps.systemPrefersDark = [this] { return systemDark; };
    deps.openExtensionSettings = [this] { ++extensionSettingsOpened; };
    deps.restartFiles = [this] { ++restartsOffered; };
    return deps;
  }

  // Returns a page without a parent, for the window to take over. Its object name, such as
  // "page.contextMenu", is what pageName() later reports, and the count shows whether a page was
  // built again or reused.
  QWidget* samplePage(NavigationItem item) {
    ++made[item];
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page.") + QString::fromUtf8(rawValue(item).data()));
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QStringLiteral("Sample page: ") + QString::fromUtf8(rawValue(item).data()), page);
    title->setFont(PalvexTypography::sheetTitle());
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("The real page is built elsewhere."), page));
    layout->addStretch();
    return page;
  }
};

// Group headers and pages are rows of one flat model, so the list holds both in display order.
QStringList sidebarTexts(const MainWindow& window) {
  QStringList texts;
  const auto* model = child<QListView>(&window, "sidebar.pages")->model();
  for (int row = 0; row < model->rowCount(); ++row) texts << model->index(row, 0).data().toString();
  return texts;
}

QString pageName(const MainWindow& window) {
  return window.currentPage() ? window.currentPage()->objectName() : QString();
}

// Chooses a row the way a click does.
void clickRow(MainWindow& window, const QString& text) {
  auto* sidebar = child<QListView>(&window, "sidebar.pages");
  // The search starts at the first row, wants the exact text and stops at one hit. In test mode
  // the text to pass is the key.
  const auto matches = sidebar->model()->match(sidebar->model()->index(0, 0), Qt::DisplayRole, text, 1,
                                               Qt::MatchExactly);
  // A failed assertion leaves just this helper; the calling test goes on and fails at its own
  // checks.
  ASSERT_EQ(matches.size(), 1) << text.toStdString();
  sidebar->setCurrentIndex(matches.front());
}

TEST(MainWindowTest, IsTheSizedTitledMainWindow) {
  L10n::ScopedTestMode texts;
  WindowFixture fx;
  MainWindow window(fx.dependencies());
  EXPECT_EQ(window.objectName(), QStringLiteral("main"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("app.name"));
  EXPECT_EQ(window.size(), QSize(1120, 730));
  EXPECT_EQ(window.minimumSize(), QSize(900, 600));
  auto* pane = child<QWidget>(&window, "sidebar");
  EXPECT_EQ(pane->minimumWidth(), 180);
  EXPECT_EQ(pane->maximumWidth(), 260);
  // focusWidget() gives the child that will have the focus once the window is active, so the
  // window need not be shown.
  EXPECT_EQ(window.focusWidget(), child<QListView>(&window, "sidebar.pages")) << "the sidebar takes focus first";
}

TEST(MainWindowTest, SidebarListsTheRegisteredPagesGroupByGroup) {
  L10n::ScopedTestMode texts;
  WindowFixture fx;
  MainWindow window(fx.dependencies());
  EXPECT_EQ(sidebarTexts(window), (QStringList{"sidebar.group.menu", "sidebar.contextMenu", "sidebar.group.settings",
                                               "sidebar.preferences", "sidebar.about"}));
  const auto* model = child<QListView>(&window, "sidebar.pages")->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    // Headers are told apart by their key prefix, which works because test mode shows keys. A page
    // must be selectable and have an icon, a header neither.
    const bool header = index.data().toString().startsWith("sidebar.group.");
    SCOPED_TRACE(index.data().toString().toStdString());
    EXPECT_EQ(bool(model->flags(index) & Qt::ItemIsSelectable), !header);
    EXPECT_EQ(index.data(Qt::DecorationRole).value<QIcon>().isNull(), header);
  }
}

TEST(MainWindowTest, ChoosingAPageMakesItAnewAndDropsThePreviousOne) {
  L10n::ScopedTestMode texts;
  WindowFixture fx;
  MainWindow window(fx.dependencies());
  EXPECT_EQ(window.selection(), NavigationItem::contextMenu);
  EXPECT_EQ(pageName(window), QStringLiteral("page.contextMenu"));
  QPointer<QWidget> first = window.currentPage();
  // The property marks this one widget, so a page that lacks it later must be a new object.
  first->setProperty("edited", true);

  clickRow(window, "sidebar.preferences");
  EXPECT_EQ(window.selection(), NavigationItem::preferences);
  EXPECT_EQ(pageName(window), QStringLiteral("page.preferences"));
  EXPECT_EQ(child<QStackedWidget>(&window, "main.detail")->currentWidget(), window.currentPage());
  // A widget released with deleteLater() goes away when its deferred event is delivered. No event
  // loop runs here, so the test delivers these events itself before it looks at the pointer.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull()) << "the previous page is deleted";
  EXPECT_EQ(child<QStackedWidget>(&window, "main.detail")->count(), 1);

  clickRow(window, "sidebar.contextMenu");
  EXPECT_FALSE(window.currentPage()->property("edited").isValid()) << "the page starts from its initial state";
  // The context menu page was made at the start and again on return, hence 2. The about page is
  // absent from the map, which shows that pages are not built ahead of time.
  EXPECT_EQ(fx.made,
            (std::map<NavigationItem, int>{{NavigationItem::contextMenu, 2}, {NavigationItem::preferences, 1}}));

  // A header row is not a page: choosing it changes nothing.
  clickRow(window, "sidebar.group.settings");
  EXPECT_EQ(window.selection(), NavigationItem::contextMenu);
}

TEST(MainWindowTest, StartsOnTheGivenPage) {
  WindowFixture fx;
  MainWindow onAbout(fx.dependencies(), NavigationItem::about);
  EXPECT_EQ(pageName(onAbout), QStringLiteral("page.about"));
  // An unregistered start page falls back to the context menu page.
  MainWindow onMissing(fx.dependencies(), NavigationItem::tools);
  EXPECT_EQ(pageName(onMissing), QStringLiteral("page.contextMenu"));
}

TEST(MainWindowTest, PendingNavigationIsAppliedWhenShownAndThenCleared) {
  L10n::ScopedTestMode texts;
  WindowFixture fx;
  MainWindow window(fx.dependencies());

  // Hidden: the request waits.
  fx.navigation.request(NavigationItem::about);
  EXPECT_EQ(window.selection(), NavigationItem::contextMenu);
  EXPECT_EQ(fx.navigation.pending(), NavigationItem::about);
  window.show();
  EXPECT_EQ(window.selection(), NavigationItem::about);
  EXPECT_EQ(fx.navigation.pending(), std::nullopt);

  // Shown: applied at once.
  fx.navigation.request(NavigationItem::preferences);
  EXPECT_EQ(pageName(window), QStringLiteral("page.preferences"));
  EXPECT_EQ(fx.navigation.pending(), std::nullopt);

  // A page that is not registered is dropped, and the page stays.
  fx.navigation.request(NavigationItem::tools);
  EXPECT_EQ(window.selection(), NavigationItem::preferences);
  EXPECT_EQ(fx.navigation.pending(), std::nullopt);

  // Ctrl+, asks for the preferences page.
  clickRow(window, "sidebar.contextMenu");
  // The shortcut and the action are checked separately, so no key press has to reach a focused
  // window.
  auto* preferences = window.findChild<QAction*>("menu.preferences");
  ASSERT_NE(preferences, nullptr);
  EXPECT_EQ(preferences->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  preferences->trigger();
  EXPECT_EQ(window.selection(), NavigationItem::preferences);
  EXPECT_EQ(fx.navigation.pending(), std::nullopt);
  window.hide();
}

TEST(MainWindowTest, ClosingOnlyHidesAndLogs) {
  WindowFixture fx;
  auto window = std::make_unique<MainWindow>(fx.dependencies());
  // The guard turns null if closing deletes the window, which the unique_ptr alone would not
  // reveal.
  QPointer<MainWindow> guard = window.get();
  window->show();
  // Capturing starts after show(), so the records compared below come from the close alone.
  LogCapture capture;
  EXPECT_TRUE(window->close());
  // Whatever the close has queued gets its turn before the guard is checked.
  testing::processPendingEvents();
  ASSERT_FALSE(guard.isNull());
  EXPECT_FALSE(window->isVisible());
  const LogRecord closed{LogCategory::app, journalPriority(LogLevel::info), "Configuration window closed"};
  EXPECT_EQ(capture.records(), std::vector<LogRecord>{closed});
  window->show();
  EXPECT_EQ(window->selection(), NavigationItem::contextMenu) << "the page survives a close";
  window->hide();
}

TEST(MainWindowTest, GeometryIsRestoredFromTheLastRun) {
  WindowFixture fx;
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  {
    // The inner scope destroys the first window before the second is built, as between two runs.
    // The saved file lies in the fixture's temporary home, which both windows share.
    MainWindow window(fx.dependencies());
    // No saved geometry: centred on the screen.
    EXPECT_EQ(window.frameGeometry().center(), available.center());
    window.show();
    // The size is above the 900 by 600 minimum, so it is not adjusted. setGeometry() places the
    // area inside the frame while pos() counts the frame, so the position check below relies on a
    // platform without frame margins.
    window.setGeometry(QRect(available.topLeft() + QPoint(20, 30), QSize(950, 640)));
    window.close();
  }
  ASSERT_TRUE(std::filesystem::exists(fx.home.configHome() / "palvex/windows.conf"));
  MainWindow restored(fx.dependencies());
  EXPECT_EQ(restored.size(), QSize(950, 640));
  EXPECT_EQ(restored.pos(), available.topLeft() + QPoint(20, 30));
}

TEST(MainWindowTest, FollowsTheAppearanceSettingAtOnce) {
  WindowFixture fx;
  MainWindow window(fx.dependencies());
  const auto windowColour = [] { return QApplication::palette().color(QPalette::Window); };
  struct Step {
    AppearanceMode mode;
    bool systemDark;
    QColor expected;
  };
  // The expected colours alternate dark, light, dark, light, so every step after the first must
  // really change the palette. The second step shows that an explicit light setting wins over a
  // dark system, and the third that the system mode follows it.
  const std::vector<Step> steps = {
      {AppearanceMode::dark, false, darkPalette().color(QPalette::Window)},
      {AppearanceMode::light, true, lightPalette().color(QPalette::Window)},
      {AppearanceMode::system, true, darkPalette().color(QPalette::Window)},
      {AppearanceMode::light, false, lightPalette().color(QPalette::Window)},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(rawValue(step.mode)));
    // The system preference is set first, because the settings update makes the window work out
    // its palette straight away. No clock is advanced and no events are processed in between.
    fx.systemDark = step.systemDark;
    fx.settings.update([&](AppSettings& s) { s.appearance = step.mode; });
    EXPECT_EQ(windowColour(), step.expected);
  }
}

TEST(MainWindowTest, FooterShowsTheExtensionStateAndTheVersionAndOpensTheExtensionSettingsWhileItIsOff) {
  L10n::ScopedTestMode texts;
  WindowFixture fx;
  MainWindow window(fx.dependencies());
  EXPECT_NE(AppInfo::shortVersion(), "0");
  // Test mode prints the key's format followed by its arguments, so a version of 1.2 would read
  // "sidebar.version %@(1.2)".
  EXPECT_EQ(child<QLabel>(&window, "sidebar.version")->text().toStdString(),
            "sidebar.version %@(" + AppInfo::shortVersion() + ")");

  // The middle pixel is sampled, so the dot's outline and smoothed edge do not matter.
  const auto dotColour = [&] {
    const QImage image = child<QLabel>(&window, "sidebar.extension.dot")->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  };
  // The last two fields are the calls expected from a single click on the footer in that state.
  struct Case {
    FilesExtensionState state;
    const char* text;
    QColor dot;
    int settingsOpened;
    int restartsOffered;
  };
  for (const Case& c : {Case{FilesExtensionState::on, "sidebar.extension.on", QColor(52, 199, 89), 0, 0},
                        Case{FilesExtensionState::installedNotLoaded, "sidebar.extension.notLoaded",
                             QColor(255, 149, 0), 0, 1},
                        Case{FilesExtensionState::notInstalled, "sidebar.extension.off", QColor(255, 149, 0), 1, 0}}) {
    SCOPED_TRACE(c.text);
    fx.extensionState = c.state;
    // Changing the fixture's field tells the window nothing; this call makes it read the state
    // again.
    window.refreshExtensionState();
    EXPECT_EQ(child<QLabel>(&window, "sidebar.extension")->text(), QString::fromLatin1(c.text));
    EXPECT_EQ(dotColour(), c.dot);
    // The footer is the button to the extension's settings while the module
    // is not installed, the offer to restart Files while Files has not
    // loaded it, and nothing to do while the extension is on.
    auto* button = child<QPushButton>(&window, "sidebar.extension.button");
    EXPECT_EQ(button->isEnabled(), c.state != FilesExtensionState::on);
    EXPECT_EQ(button->accessibleName(), QString::fromLatin1(c.text));
    // Resetting both counters keeps a click from an earlier state out of this one's result.
    fx.extensionSettingsOpened = 0;
    fx.restartsOffered = 0;
    // click() does nothing on a disabled button, which is why both counts stay 0 while the
    // extension is on.
    button->click();
    EXPECT_EQ(fx.extensionSettingsOpened, c.settingsOpened);
    EXPECT_EQ(fx.restartsOffered, c.restartsOffered);
  }

  // Showing the window reads the state again.
  fx.extensionState = FilesExtensionState::on;
  // The loop ended with "not installed", so the label still says off until show() reads the new
  // state.
  window.show();
  EXPECT_EQ(child<QLabel>(&window, "sidebar.extension")->text(), QStringLiteral("sidebar.extension.on"));
  window.hide();

  MainWindow withoutState(fx.dependencies(false));
  EXPECT_EQ(withoutState.findChild<QLabel*>("sidebar.extension"), nullptr);
  EXPECT_EQ(withoutState.findChild<QLabel*>("sidebar.extension.dot"), nullptr);
}

TEST(MainWindowTest, Screenshots) {
  // Each state gets its own fixture and window, so no saved geometry or page carries over from the
  // one before.
  for (const auto state :
       {FilesExtensionState::notInstalled, FilesExtensionState::installedNotLoaded, FilesExtensionState::on}) {
    WindowFixture fx;
    fx.extensionState = state;
    MainWindow window(fx.dependencies());
    window.show();
    testing::processPendingEvents();
    // The names must differ, or a later state's pictures would replace the earlier ones.
    const std::string name = state == FilesExtensionState::notInstalled
                                 ? std::string("main-window")
                                 : "main-window-extension-" + std::string(rawValue(state));
    const auto paths = testing::saveScreenshots(window, name);
    EXPECT_EQ(paths.size(), 2);
    window.hide();
  }
}

}  // namespace
}  // namespace palvex
