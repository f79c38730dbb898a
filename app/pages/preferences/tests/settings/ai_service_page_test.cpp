/*
 * Tests the AI service page at two levels: the derived AIServicePageState against a table of
 * providers, and the real widgets through clicks and key strokes. The fixture supplies settings in
 * a temporary directory and records opened links instead of starting a browser. Key reads, saves
 * and connection tests finish later, so the tests run the event loop with processEventsUntil
 * before they check a result.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/StatusChip.hpp"
#include "palvex/pages/preferences/widgets/AIServicePage.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/platform/SecretServiceCredentialStore.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;

// The members are built in the order they are declared: settings_ takes its path from dir_, so
// dir_ has to stay above it.
class AIServicePageTest : public ::testing::Test {
 protected:
  std::shared_ptr<AIServiceSettingsModel> makeModel(std::shared_ptr<CredentialStore> credentials) {
    return std::make_shared<AIServiceSettingsModel>(settings_, std::move(credentials));
  }
  // The link handler captures the fixture, so a page may not outlive it. The back function is left
  // empty, so these tests mustn't go back from the page.
  std::unique_ptr<AIServicePage> makePage(std::shared_ptr<AIServiceSettingsModel> model) {
    auto page = std::make_unique<AIServicePage>(
        AIServicePage::Dependencies{std::move(model), [this](const std::string& url) { opened_.push_back(url); }, {}});
    page->resize(760, 820);
    return page;
  }

  // Lookups give the text key itself in this mode, which is why the tests compare with names such
  // as "prefs.ai.modelName".
  L10n::ScopedTestMode texts_;
  testing::TempDir dir_;
  std::shared_ptr<SettingsStore> settings_ = std::make_shared<SettingsStore>(
      FileURL::path(dir_.path().string(), true),
      std::make_shared<ConfigurationPublisher>(std::make_shared<ManualScheduler>(), [] {}),
      std::make_shared<InMemoryLoginItem>());
  std::vector<std::string> opened_;
};

TEST_F(AIServicePageTest, WhatThePageShowsFollowsTheProvider) {
  auto credentials = std::make_shared<InMemoryCredentialStore>();
  credentials->setString("sk-stored", "ai.apiKey.claude");
  auto model = makeModel(credentials);
  // The stored key isn't known to the model at once. Without this wait the claude row could be
  // checked as if it had no key.
  ASSERT_TRUE(processEventsUntil([&] { return model->hasKey(AIProviderKind::claude); }));
  struct Case {
    AIProviderKind kind;
    std::string baseURL;
    bool keyField, storedKey, getKey, warning, canTest;
    const char* footer;
  };
  // Only claude has a key, so it alone shows the stored-key row, and openAI can't be tested
  // although it differs in nothing else here. ollama needs no key and is ready without one. For
  // lmStudio the given address raises the warning and rules out the test.
  const std::vector<Case> cases = {
      {AIProviderKind::openAI, "", true, false, true, false, false, "prefs.ai.keyHint"},
      {AIProviderKind::claude, "", true, true, true, false, true, "prefs.ai.keyHint"},
      {AIProviderKind::ollama, "", false, false, false, false, true, "prefs.ai.localHint"},
      {AIProviderKind::lmStudio, "http://example.com/v1", false, false, false, true, false, "prefs.ai.localHint"},
      {AIProviderKind::compatible, "", true, false, false, false, false, "prefs.ai.keyHint"},
  };
  // One model serves all rows, so each pass sets both the provider and the address.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.kind)));
    model->setProvider(c.kind);
    model->setBaseURL(c.baseURL);
    const auto state = AIServicePageState::of(*model);
    EXPECT_EQ(state.hintKey, "prefs.ai.hint." + std::string(rawValue(c.kind)));
    EXPECT_EQ(state.showsKeyField, c.keyField);
    EXPECT_EQ(state.showsStoredKey, c.storedKey);
    EXPECT_EQ(state.keyPageURL.has_value(), c.getKey);
    if (state.keyPageURL) {
      EXPECT_TRUE(state.keyPageURL->starts_with("https://"));
    }
    EXPECT_EQ(state.showsBaseURLWarning, c.warning);
    EXPECT_EQ(state.canTest, c.canTest);
    EXPECT_EQ(state.accessFooterKey, c.footer);
  }
  // This kind has neither a default model nor a default endpoint, so both placeholders fall back
  // to looked-up texts.
  model->setProvider(AIProviderKind::compatible);
  EXPECT_EQ(AIServicePageState::of(*model).modelPlaceholder, "prefs.ai.modelName");
  EXPECT_EQ(AIServicePageState::of(*model).baseURLPlaceholder, "prefs.ai.baseURLExample");
  // Typing hides the stored-key row until the draft is saved or cleared.
  model->setProvider(AIProviderKind::claude);
  model->setAPIKeyDraft("sk-new");
  EXPECT_FALSE(AIServicePageState::of(*model).showsStoredKey);
}

TEST_F(AIServicePageTest, RepliesAndErrorsShowAsPlainTextAndTheKeyLinkOpens) {
  auto model = makeModel(std::make_shared<InMemoryCredentialStore>());
  auto page = makePage(model);
  page->show();
  // No provider is chosen first, so this relies on the model's initial one having a key page.
  child<QPushButton>(page.get(), "prefs.ai.getKey")->click();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(opened_[0].starts_with("https://"));
  auto* key = child<QLineEdit>(page.get(), "prefs.ai.apiKey");
  EXPECT_EQ(key->echoMode(), QLineEdit::Password);
  // No key is stored yet, so the model isn't configured and there is nothing to test.
  EXPECT_FALSE(child<QPushButton>(page.get(), "prefs.ai.testConnection")->isEnabled());
  // A test with nothing to build a provider from fails with the model's text.
  model->setProvider(AIProviderKind::compatible);
  model->setBaseURL("https://ai.example/v1");
  // The key is written as markup so that the checks below would notice it in the tooltip.
  model->setAPIKeyDraft("<b>key</b>");
  bool saved = false;
  model->saveKey([&] { saved = true; });
  // The test connection must not start before the key is saved, so the callback is awaited first.
  ASSERT_TRUE(processEventsUntil([&] { return saved; }));
  bool tested = false;
  model->testConnection([&] { tested = true; });
  ASSERT_TRUE(processEventsUntil([&] { return tested; }));
  auto* failed = child<StatusChip>(page.get(), "prefs.ai.test.failed");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->textLabel()->textFormat(), Qt::PlainText);
  EXPECT_FALSE(failed->toolTip().contains("<b>"));
  testing::saveScreenshots(*page, "ai-service-page");
}

// Follows one key through the whole path: typed into the field, saved in the keyring, shown as
// stored and removed again.
TEST_F(AIServicePageTest, AKeyTypedOnThePageGoesToTheKeyringAndOut) {
  // The process id and a clock count make the service name differ between runs, so entries left by
  // another run don't disturb this one.
  const std::string service = "com.tomsel.palvex.test.aipage." + std::to_string(getpid()) + "." +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  auto keyring = std::make_shared<KeychainCredentialStore>(service, std::string(AppGroup::identifier));
  auto model = makeModel(keyring);
  // The model's first read of the keyring answers before anything is typed.
  bool read = false;
  // The observation has to stay in scope until the callback has come. It is declared after the
  // flag it sets, so it is destroyed before it.
  const Observation first = model->observe([&] { read = true; });
  ASSERT_TRUE(processEventsUntil([&] { return read; }));
  model->setProvider(AIProviderKind::deepSeek);
  auto page = makePage(model);
  page->show();
  auto* key = child<QLineEdit>(page.get(), "prefs.ai.apiKey");
  ASSERT_NE(key, nullptr);
  key->setFocus();
  // Two spaces in front and one behind are typed on purpose: the keyring must hold "sk-typed-4242"
  // without them.
  QTest::keyClicks(key, "  sk-typed-4242 ");
  QTest::keyClick(key, Qt::Key_Return);
  ASSERT_TRUE(processEventsUntil([&] { return model->hasKey(AIProviderKind::deepSeek); }));
  // Reads the keyring directly, so the check doesn't rest on what the model remembers.
  EXPECT_EQ(keyring->string("ai.apiKey.deepSeek"), "sk-typed-4242");
  // The saved key must not remain in the field. The empty draft is also what lets the stored-key
  // row appear.
  EXPECT_TRUE(key->text().isEmpty());
  EXPECT_NE(page->findChild<StatusChip*>("prefs.ai.keySaved"), nullptr);
  EXPECT_TRUE(page->state().showsStoredKey);
  testing::saveScreenshots(*page, "ai-service-page-key");

  child<QPushButton>(page.get(), "prefs.ai.removeKey")->click();
  // The removal is awaited in the model, then confirmed in the keyring and in the page's own
  // state.
  ASSERT_TRUE(processEventsUntil([&] { return !model->hasKey(AIProviderKind::deepSeek); }));
  EXPECT_EQ(keyring->string("ai.apiKey.deepSeek"), std::nullopt);
  EXPECT_EQ(page->state().keyPlaceholderKey, "prefs.ai.keyPlaceholder");
}

}  // namespace
}  // namespace palvex
