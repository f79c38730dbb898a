#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <filesystem>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/preferences/widgets/AIServicePage.hpp"
#include "palvex/pages/preferences/widgets/PreferencesPage.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/support/CredentialStore.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;

// Refuses every change and stays unregistered.
class RefusingLoginItem final : public LoginItemControlling {
 public:
  bool isEnabled() const override { return false; }
  void setEnabled(bool) override { throw std::runtime_error("registration refused"); }
};

class PreferencesPageTest : public ::testing::Test {
 protected:
  void SetUp() override { makeStore(std::make_shared<InMemoryLoginItem>()); }

  void makeStore(std::shared_ptr<LoginItemControlling> loginItem) {
    store_ = std::make_shared<SettingsStore>(FileURL::path(dir_.path().string(), true), publisher_, loginItem);
    observation_ = store_->observe([this](const AppSettings&) { ++changes_; });
  }

  std::unique_ptr<PreferencesPage> makePage() {
    PreferencesPage::Dependencies dependencies{*store_};
    dependencies.makeAIModel = [this] {
      return std::make_shared<AIServiceSettingsModel>(store_, std::make_shared<InMemoryCredentialStore>());
    };
    dependencies.isAIRequested = [this] { return aiRequested_; };
    dependencies.clearAIRequest = [this] { aiRequested_ = false; };
    dependencies.observeAIRequest = [this](std::function<void()> changed) {
      return requests_.add([changed = std::move(changed)](const bool&) { changed(); });
    };
    dependencies.quit = [this] { ++quits_; };
    auto page = std::make_unique<PreferencesPage>(std::move(dependencies));
    page->resize(760, 900);
    return page;
  }

  std::filesystem::path document() const { return dir_.path() / "config" / "settings.json"; }
  Json stored() const { return parseJson(testing::readFile(document())); }

  L10n::ScopedTestMode texts_;
  testing::TempDir dir_;
  int posts_ = 0;
  std::shared_ptr<ConfigurationPublisher> publisher_ =
      std::make_shared<ConfigurationPublisher>(std::make_shared<ManualScheduler>(), [this] { ++posts_; });
  std::shared_ptr<SettingsStore> store_;
  Observation observation_;
  int changes_ = 0;
  bool aiRequested_ = false;
  Observers<bool> requests_;
  int quits_ = 0;
};

TEST_F(PreferencesPageTest, ChoosingTheValueAlreadySetWritesNothing) {
  auto page = makePage();
  const std::vector<std::pair<const char*, std::function<void()>>> rechoices = {
      {"appearance system", [&] { child<QAbstractButton>(page.get(), "prefs.appearance.system")->click(); }},
      {"output ask", [&] { Q_EMIT child<QComboBox>(page.get(), "prefs.output")->activated(0); }},
      {"conflict ask", [&] { Q_EMIT child<QComboBox>(page.get(), "prefs.conflict")->activated(0); }},
  };
  for (const auto& [name, choose] : rechoices) {
    SCOPED_TRACE(name);
    choose();
    EXPECT_EQ(changes_, 0);
    EXPECT_FALSE(std::filesystem::exists(document()));
  }
  testing::saveScreenshots(*page, "preferences-page");
}

TEST_F(PreferencesPageTest, EachControlWritesItsOwnField) {
  auto page = makePage();
  struct Case {
    const char* name;
    std::function<void()> choose;
    const char* field;
    Json value;
  };
  const std::vector<Case> cases = {
      {"appearance dark", [&] { child<QAbstractButton>(page.get(), "prefs.appearance.dark")->click(); }, "appearance",
       "dark"},
      {"output overwrite", [&] { Q_EMIT child<QComboBox>(page.get(), "prefs.output")->activated(2); }, "outputPolicy",
       "overwrite"},
      {"conflict replace", [&] { Q_EMIT child<QComboBox>(page.get(), "prefs.conflict")->activated(2); },
       "conflictPolicy", "replace"},
      {"status icon", [&] { child<QCheckBox>(page.get(), "prefs.showMenuBarIcon")->click(); }, "showMenuBarIcon",
       false},
      {"menu icons", [&] { child<QCheckBox>(page.get(), "prefs.showMenuIcons")->click(); }, "showMenuIcons", false},
      {"collapse", [&] { child<QCheckBox>(page.get(), "prefs.collapseRarelyUsed")->click(); }, "collapseRarelyUsed",
       true},
      {"volumes", [&] { child<QCheckBox>(page.get(), "prefs.watchExternalVolumes")->click(); },
       "watchesExternalVolumes", false},
      {"reveal", [&] { child<QCheckBox>(page.get(), "prefs.revealResults")->click(); }, "revealsResults", false},
      {"launch at login", [&] { child<QCheckBox>(page.get(), "prefs.launchAtLogin")->click(); }, "launchAtLogin", true},
  };
  int expectedChanges = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.choose();
    EXPECT_EQ(changes_, ++expectedChanges);
    EXPECT_EQ(stored().at(c.field), c.value);
  }
  // Updates come from the package manager: a line says so, no switch.
  EXPECT_EQ(page->findChild<QCheckBox*>("prefs.automaticUpdates"), nullptr);
  EXPECT_NE(page->findChild<QLabel*>("prefs.updates.packageManager"), nullptr);
  EXPECT_TRUE(child<QAbstractButton>(page.get(), "prefs.appearance.dark")->isChecked());
  EXPECT_EQ(child<QComboBox>(page.get(), "prefs.output")->currentIndex(), 2);
  child<QPushButton>(page.get(), "prefs.quit")->click();
  EXPECT_EQ(quits_, 1);
}

TEST_F(PreferencesPageTest, ARefusedLoginItemLeavesTheSwitchAtItsRealState) {
  makeStore(std::make_shared<RefusingLoginItem>());
  auto page = makePage();
  auto* launch = child<QCheckBox>(page.get(), "prefs.launchAtLogin");
  ASSERT_NE(launch, nullptr);
  EXPECT_FALSE(launch->isChecked());
  launch->click();
  EXPECT_FALSE(launch->isChecked());
  EXPECT_FALSE(store_->settings().launchAtLogin);
}

TEST_F(PreferencesPageTest, AnAIRequestPushesTheAIPageAndIsCleared) {
  aiRequested_ = true;
  auto page = makePage();
  EXPECT_FALSE(aiRequested_);
  ASSERT_NE(page->aiPage(), nullptr);
  AIServiceSettingsModel* model = page->aiModel();
  // A second request while the page is pushed only clears the flag.
  aiRequested_ = true;
  requests_.notify(true);
  EXPECT_FALSE(aiRequested_);
  EXPECT_NE(page->aiPage(), nullptr);

  child<QPushButton>(page->aiPage(), "prefs.ai.back")->click();
  EXPECT_EQ(page->aiPage(), nullptr);
  aiRequested_ = true;
  requests_.notify(true);
  ASSERT_NE(page->aiPage(), nullptr);
  EXPECT_EQ(page->aiModel(), model);  // one model while the page stays
}

}  // namespace
}  // namespace palvex
