/*
 * Registers a global test environment that owns the one QApplication, and supplies the event-loop,
 * screenshot and lookup helpers that window tests build on. The environment creates the
 * application before the first test and destroys it after the last. The helpers run events on the
 * calling thread, so they belong on the thread that made the application and need it to be alive.
 */
#include "palvex/testing/WidgetTesting.hpp"

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>

#include "palvex/feedback/widgets/DesignConstants.hpp"

namespace palvex::testing {

namespace {

class QtApplicationEnvironment final : public ::testing::Environment {
 public:
  // GLib's private test bus forks a watcher that ends with exit(), which runs
  // this program's exit handlers in the child: the application belongs to the
  // parent, so a child leaves it alone.
  ~QtApplicationEnvironment() override {
    if (getpid() != owner_) (void)application_.release();
  }

  void SetUp() override {
    // The platform is chosen when QApplication is constructed, so the variable must be set before
    // that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they must outlive it; hence the statics.
    static int argc = 1;
    static char name[] = "palvex-test";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
    applyAppearance(*application_, AppearanceMode::light, false);
  }
  void TearDown() override {
    // Delivers what is still queued while the application exists.
    processPendingEvents();
    application_.reset();
  }

 private:
  std::unique_ptr<QApplication> application_;
  const pid_t owner_ = getpid();
};

// Runs during static initialisation, ahead of the test run. GoogleTest takes ownership and deletes
// the object.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that already holds returns true without
  // running events. The short rounds let a change made by another thread be noticed even if it
  // posts no event.
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

void processPendingEvents() {
  // A fixed number of rounds, so events that keep queuing new ones cannot hold this forever.
  for (int round = 0; round < 5; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

QList<QString> saveScreenshots(QWidget& widget, const std::string& name) {
  const std::filesystem::path folder = PALVEX_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  QList<QString> paths;
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  for (const bool dark : {false, true}) {
    applyAppearance(*application, dark ? AppearanceMode::dark : AppearanceMode::light, false);
    // Lets the widget handle the palette change before it is drawn.
    processPendingEvents();
    const auto path = folder / (name + (dark ? "-dark.png" : "-light.png"));
    const QString file = QString::fromStdString(path.string());
    // A failed save marks the test as failed but does not stop it; the path is still returned.
    EXPECT_TRUE(widget.grab().save(file)) << "could not save " << path;
    paths.push_back(file);
  }
  applyAppearance(*application, AppearanceMode::light, false);
  processPendingEvents();
  return paths;
}

// Lets the header's templates list windows without including QApplication.
QList<QWidget*> allTopLevelWidgets() { return QApplication::topLevelWidgets(); }

// Records a non-fatal failure, so the test runs on and the caller of child() still gets null.
void reportMissingChild(const QWidget* root, const QString& key) {
  ADD_FAILURE() << "no child named \"" << key.toStdString() << "\" in "
                << (root ? root->objectName().toStdString() : std::string("(null)"));
}

}  // namespace palvex::testing
