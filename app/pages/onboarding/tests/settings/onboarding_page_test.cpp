// The first-start page over scripted models and a settings store in a
// temporary container, driven with QTest.

#include <gtest/gtest.h>

#include <QLabel>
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

class OnboardingPageTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TempDir container;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  std::shared_ptr<ConfigurationPublisher> publisher = std::make_shared<ConfigurationPublisher>(scheduler, [] {});
  std::unique_ptr<SettingsStore> settings;
  ScriptedModels models;

  void SetUp() override {
    settings = std::make_unique<SettingsStore>(FileURL::path(container.path().string(), true), publisher,
                                               std::make_shared<InMemoryLoginItem>());
  }
  std::unique_ptr<OnboardingPage> makePage() {
    auto page = std::make_unique<OnboardingPage>(*models.extension, *models.permissions, *settings);
    page->resize(700, 560);
    page->show();
    return page;
  }
  bool savedAsDone() const {
    const auto saved = std::filesystem::path(container.path()) / "config" / "settings.json";
    return std::filesystem::exists(saved) &&
           testing::readFile(saved).find("\"hasCompletedOnboarding\": true") != std::string::npos;
  }
};

TEST_F(OnboardingPageTest, ButtonOpensTheDialogMarksTheFirstStartDoneAndThenOffersRepair) {
  struct Case {
    const char* name;
    std::string listing;
    bool notice;
  };
  const std::vector<Case> cases = {
      {"nothing listed", "", true},
      {"stale copy", ScriptedModels::line('-', "/old/palvex-nautilus.so"), true},
      {"only the own copy", ScriptedModels::line('+', ScriptedModels::ownPath), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    L10n::ScopedTestMode keys;
    models.listings = {c.listing, c.listing};
    models.dialogsOpened = 0;
    settings->update([](AppSettings& value) { value.hasCompletedOnboarding = false; });
    auto page = makePage();
    models.runPosted();
    // First showing: no notice whatever is listed.
    EXPECT_EQ(page->repairBox(), nullptr);
    EXPECT_EQ(page->openButton()->objectName(), "onboarding.openSettings");
    EXPECT_FALSE(settings->settings().hasCompletedOnboarding);

    QTest::mouseClick(page->openButton(), Qt::LeftButton);
    EXPECT_EQ(models.dialogsOpened, 1);
    EXPECT_TRUE(settings->settings().hasCompletedOnboarding);
    EXPECT_TRUE(savedAsDone());
    EXPECT_EQ(page->openButton()->objectName(), "onboarding.openSettings.again");
    EXPECT_EQ(page->openButton()->text(), "onboarding.openSettings.again");
    models.runPosted();
    EXPECT_EQ(page->repairBox() != nullptr, c.notice);

    QTest::mouseClick(page->openButton(), Qt::LeftButton);
    EXPECT_EQ(models.dialogsOpened, 2);
  }
}

TEST_F(OnboardingPageTest, Screenshot) {
  models.listings = {"", ""};
  auto page = makePage();
  models.runPosted();
  QTest::mouseClick(page->openButton(), Qt::LeftButton);
  models.runPosted();
  ASSERT_NE(page->repairBox(), nullptr);
  testing::saveScreenshots(*page, "onboarding");
}

}  // namespace
}  // namespace palvex
