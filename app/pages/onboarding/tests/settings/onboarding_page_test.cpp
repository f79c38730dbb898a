// The first-start page over scripted models and a settings store in a
// temporary container, driven with QTest.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/onboarding/widgets/OnboardingPage.hpp"
#include "palvex/pages/permissions/widgets/ExtensionRepairBox.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/testing/ScriptedModels.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::ScriptedModels;

// Members are destroyed in reverse order, so the settings store goes before the container it saves
// into. A page refers to the models and the store; the tests hold it in a local variable, which
// ends before the fixture does.
class OnboardingPageTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TempDir container;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  std::shared_ptr<ConfigurationPublisher> publisher = std::make_shared<ConfigurationPublisher>(scheduler, [] {});
  std::unique_ptr<SettingsStore> settings;
  ScriptedModels models;

  // The store is built here because it needs the container's path and the publisher.
  void SetUp() override {
    settings = std::make_unique<SettingsStore>(FileURL::path(container.path().string(), true), publisher,
                                               std::make_shared<InMemoryLoginItem>());
  }
  // Building the page already asks for a listing, so a test has to set up the extension state and
  // `listings` before calling this.
  std::unique_ptr<OnboardingPage> makePage() {
    auto page = std::make_unique<OnboardingPage>(*models.extension, *models.permissions, *settings);
    page->resize(700, 560);
    page->show();
    return page;
  }
  // Reads the file on disk and not the store, so it shows that the change was saved. The match is
  // on plain text and needs exactly one space after the colon.
  bool savedAsDone() const {
    const auto saved = std::filesystem::path(container.path()) / "config" / "settings.json";
    return std::filesystem::exists(saved) &&
           testing::readFile(saved).find("\"hasCompletedOnboarding\": true") != std::string::npos;
  }
};

// The page says where the extension stands and offers what helps: the
// install command while the module is not installed, the restart of Files
// while Files has not loaded it (never while it is not installed: a restart
// cannot help then), nothing more while it is on.
TEST_F(OnboardingPageTest, ButtonOpensTheDialogMarksTheFirstStartDoneAndTheStateShowsWhatHelps) {
  // `installed`, `loaded` and `listing` are the scripted input; `state`, `installLine` and
  // `notice` are what the page must show for them.
  struct Case {
    const char* name;
    bool installed;
    bool loaded;
    std::string listing;
    const char* state;
    bool installLine;
    bool notice;
  };
  // The listing line for the module at its own path, used by the two cases that have it installed.
  const std::string own = ScriptedModels::line('+', ScriptedModels::ownPath);
  const std::vector<Case> cases = {
      {"not installed, nothing listed", false, false, "", "onboarding.state.notInstalled", true, false},
      {"not installed, an old copy loaded", false, false, ScriptedModels::line('-', "/old/palvex-nautilus.so"),
       "onboarding.state.notInstalled", true, false},
      {"installed, Files started before", true, false, own + ScriptedModels::line('-', "/proc/42"),
       "onboarding.state.installedNotLoaded", false, true},
      {"on", true, true, own, "onboarding.state.on", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Texts come back as their keys, which lets the checks below compare labels with keys whatever
    // the language.
    L10n::ScopedTestMode keys;
    models.installed = c.installed;
    models.loaded = c.loaded;
    // The flags are set first, so that this refresh brings them into the state the new page reads
    // in its constructor.
    models.extension->refresh();
    // The page asks for a listing when built and again when its button is pressed; both get the
    // same text, so the press does not change the picture.
    models.listings = {c.listing, c.listing};
    models.dialogsOpened = 0;
    // The store is shared by the cases, and the one before has left the first start marked as
    // done.
    settings->update([](AppSettings& value) { value.hasCompletedOnboarding = false; });
    auto page = makePage();
    models.runPosted();
    EXPECT_EQ(page->stateLine()->text(), c.state);
    EXPECT_EQ(page->installLine() != nullptr, c.installLine);
    if (c.installLine) {
      EXPECT_TRUE(testing::child<QLineEdit>(page.get(), "onboarding.installCommand")
                      ->text()
                      .startsWith("sudo install -D -m 0644 "));
    }
    // Before the press the notice depends on the extension's state alone.
    EXPECT_EQ(page->repairBox() != nullptr, c.notice);
    EXPECT_EQ(page->openButton()->objectName(), "onboarding.openSettings");
    EXPECT_FALSE(settings->settings().hasCompletedOnboarding);

    QTest::mouseClick(page->openButton(), Qt::LeftButton);
    EXPECT_EQ(models.dialogsOpened, 1);
    EXPECT_TRUE(settings->settings().hasCompletedOnboarding);
    EXPECT_TRUE(savedAsDone());
    // The object name changes together with the text, so both tell a pressed button from a fresh
    // one.
    EXPECT_EQ(page->openButton()->objectName(), "onboarding.openSettings.again");
    EXPECT_EQ(page->openButton()->text(), "onboarding.openSettings.again");
    // After the press the permission center has a say in the notice too, yet the outcome must be
    // the same in every case.
    models.runPosted();
    EXPECT_EQ(page->repairBox() != nullptr, c.notice);

    QTest::mouseClick(page->openButton(), Qt::LeftButton);
    // Counted from the reset above: the first press made it 1, and the renamed button opens the
    // dialog again.
    EXPECT_EQ(models.dialogsOpened, 2);
  }
}

// Installed while the page shows: the install command gives way to the
// restart notice, which gives way once Files has loaded the module.
TEST_F(OnboardingPageTest, ThePageFollowsTheState) {
  L10n::ScopedTestMode keys;
  // Set before the page is built, since its constructor asks for the listing.
  models.listings = {""};
  auto page = makePage();
  models.runPosted();
  EXPECT_NE(page->installLine(), nullptr);
  // The page is not rebuilt from here on: the refresh must reach it through its observer.
  models.installed = true;
  models.loaded = false;
  models.extension->refresh();
  EXPECT_EQ(page->stateLine()->text(), "onboarding.state.installedNotLoaded");
  // The command row is deleted and its pointer cleared within the notification, so no events need
  // to run first.
  EXPECT_EQ(page->installLine(), nullptr);
  EXPECT_NE(page->repairBox(), nullptr);
  models.loaded = true;
  models.extension->refresh();
  EXPECT_EQ(page->stateLine()->text(), "onboarding.state.on");
  // The button was never pressed here, so the notice goes as soon as the state is no longer
  // "installed, not loaded".
  EXPECT_TRUE(testing::processEventsUntil([&] { return page->repairBox() == nullptr; }));
}

// Takes one picture per extension state and compares nothing by itself.
TEST_F(OnboardingPageTest, Screenshots) {
  struct Case {
    const char* name;
    bool installed;
    bool loaded;
  };
  for (const Case& c : {Case{"onboarding-extension-notInstalled", false, false}, Case{"onboarding", true, false},
                        Case{"onboarding-extension-on", true, true}}) {
    models.installed = c.installed;
    models.loaded = c.loaded;
    models.extension->refresh();
    models.listings = {ScriptedModels::line('+', ScriptedModels::ownPath), ""};
    auto page = makePage();
    models.runPosted();
    testing::saveScreenshots(*page, c.name);
  }
}

}  // namespace
}  // namespace palvex
