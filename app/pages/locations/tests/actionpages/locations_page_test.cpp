// The favourite locations page over a store in a temporary container.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAbstractAnimation>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/RemoveButton.hpp"
#include "palvex/feedback/widgets/RowListView.hpp"
#include "palvex/feedback/widgets/TwoLineLabel.hpp"
#include "palvex/pages/locations/widgets/LocationsPage.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;
using testing::processPendingEvents;

// Each test gets its own store in a temporary container and its own home folder, with a chooser
// that answers from `nextChoice` in place of a dialog.
class LocationsPageTest : public ::testing::Test {
 protected:
  // Texts come out as their keys with the arguments in brackets, such as
  // "locationsPage.remove.title %@(Two)", and the expectations compare against that form.
  L10n::ScopedTestMode keys;
  testing::ScopedHome home;
  testing::TempDir container;
  // Shared by the publisher and the page's undo toast. No test here advances it.
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  std::shared_ptr<ConfigurationPublisher> publisher = std::make_shared<ConfigurationPublisher>(scheduler, [] {});
  std::unique_ptr<FavoriteLocationsStore> store;
  QStringList nextChoice;
  int chooserOpened = 0;

  void SetUp() override {
    store = std::make_unique<FavoriteLocationsStore>(FileURL::path(container.path().string(), true), publisher,
                                                     UserFolders{});
  }
  std::filesystem::path document() const { return container.path() / "config" / "favorite-locations.json"; }
  // The stored document exactly as it is on disk, so a comparison also covers order and
  // formatting. A file that cannot be opened gives an empty string.
  std::string bytes() const {
    std::ifstream in(document(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> found;
    for (const auto& location : store->locations()) found.push_back(location.fallbackPath);
    return found;
  }
  // The chooser calls `done` before it returns, so the folders are already added when a click or
  // addLocations() comes back. It reads `nextChoice` at that moment, which lets a test change the
  // answer between calls.
  std::unique_ptr<LocationsPage> makePage() {
    auto page = std::make_unique<LocationsPage>(*store, scheduler, [this](QWidget*, auto done) {
      ++chooserOpened;
      done(nextChoice);
    });
    page->resize(560, 480);
    page->show();
    processPendingEvents();
    return page;
  }
  std::string folder(const std::string& name) {
    const auto path = home.home() / name;
    std::filesystem::create_directories(path);
    return path.string();
  }
};

// The page passes the second Alpha on to the store like the first, so this also relies on the
// store to drop duplicates. Expectations build on `before`, so favourites a new store may already
// hold do not matter.
TEST_F(LocationsPageTest, ThreeFoldersWithADuplicateAddTwoAndAGoneFolderIsReported) {
  const auto before = paths();
  auto page = makePage();
  const std::string a = folder("Alpha"), b = folder("Beta");
  nextChoice = {QString::fromStdString(a), QString::fromStdString(b), QString::fromStdString(a),
                QString::fromStdString((home.home() / "Gone").string())};
  child<QAbstractButton>(page.get(), "locationsPage.add")->click();
  EXPECT_EQ(chooserOpened, 1);
  auto expected = before;
  expected.push_back(a);
  expected.push_back(b);
  EXPECT_EQ(paths(), expected);
  EXPECT_TRUE(page->notice()->isVisible());
  // The notice also carries the path of the gone folder, which differs on each run, so only the
  // key is looked for.
  EXPECT_NE(page->notice()->text().indexOf("locationsPage.missing %@"), -1);

  // A name Qt could not decode is not stored either.
  nextChoice = {QString::fromStdString(a) + QChar(QChar::ReplacementCharacter)};
  page->addLocations();
  EXPECT_EQ(paths(), expected);
  EXPECT_EQ(page->notice()->text(), "locationsPage.undecodable");

  // Rows show the home folder as "~".
  const int row = static_cast<int>(expected.size()) - 1;
  EXPECT_EQ(page->list()->rowWidget(row)->findChild<TwoLineLabel*>()->subtitleLabel()->text(), "~/Beta");
  // An empty choice is what a cancelled dialog gives. It still reaches add(), which clears the
  // notice left by the call before.
  nextChoice = {};
  page->addLocations();
  EXPECT_FALSE(page->notice()->isVisible());
}

TEST_F(LocationsPageTest, RemoveThenUndoRestoresTheFileAndDragReorders) {
  nextChoice = {QString::fromStdString(folder("One")), QString::fromStdString(folder("Two")),
                QString::fromStdString(folder("Three"))};
  auto page = makePage();
  // Emptied so that One, Two and Three become rows 0, 1 and 2. The row numbers below depend on it.
  store->replace({});
  page->addLocations();
  ASSERT_EQ(store->locations().size(), 3u);
  const std::string before = bytes();

  page->list()->rowWidget(1)->findChild<RemoveButton*>()->click();
  ASSERT_TRUE(processEventsUntil([&] { return page->confirmation() && page->confirmation()->isVisible(); }));
  EXPECT_EQ(page->confirmation()->text(), "locationsPage.remove.title %@(Two)");
  child<QPushButton>(page->confirmation(), "common.remove")->click();
  ASSERT_TRUE(processEventsUntil([&] { return page->toast() != nullptr; }));
  EXPECT_EQ(store->locations().size(), 2u);
  // Jumps each animation to its end so that the screenshots show the toast in its final state.
  for (auto* motion : page->toast()->findChildren<QAbstractAnimation*>())
    motion->setCurrentTime(motion->totalDuration());
  testing::saveScreenshots(*page, "locations");
  page->toast()->findChild<QAbstractButton*>("common.undo")->click();
  processPendingEvents();
  // Equal bytes mean that Two is back between One and Three, not appended at the end.
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(page->toast(), nullptr);

  // Drives the drag through the model instead of mouse events: row 2 is dropped in front of row 0,
  // so Three has to come first.
  QAbstractItemModel* model = page->list()->model();
  std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(2, 0)}));
  model->dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, {});
  processPendingEvents();
  EXPECT_EQ(store->locations().front().displayName, "Three");
}

TEST_F(LocationsPageTest, EveryControlIsNamedAndInTheTabChain) {
  auto page = makePage();
  // Qt reports a focus widget only in the active window; without one the loop below would end at
  // once with nothing visited.
  QApplication::setActiveWindow(page.get());
  child<QAbstractButton>(page.get(), "locationsPage.add")->setFocus();
  QSet<QWidget*> visited;
  // Tab goes round in a circle, so the step count is what ends the loop.
  for (int step = 0; step < 60 && QApplication::focusWidget(); ++step) {
    visited.insert(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  for (QWidget* widget : page->findChildren<QWidget*>()) {
    // Only widgets that Tab can reach at this moment count; hidden and disabled ones are passed
    // over.
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled()) continue;
    if (widget->inherits("QScrollBar")) continue;
    SCOPED_TRACE(widget->objectName().toStdString());
    EXPECT_FALSE(widget->accessibleName().isEmpty());
    EXPECT_TRUE(visited.contains(widget));
  }
}

}  // namespace
}  // namespace palvex
