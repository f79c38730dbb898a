// Without a Secret Service the application's credential store (the shared
// store, then the per-user one) refuses the key, and the settings say so; the
// key goes nowhere else. A process of its own: the session-bus connection is
// made once per process.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../stores/helpers/StoreTestSupport.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/platform/SecretServiceCredentialStore.hpp"
#include "palvex/stores/Secrets.hpp"
#include "palvex/stores/ai/AIServiceSettingsModel.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/ManualMainQueue.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

TEST(AIKeyringUnavailableTest, SavingFailsWithItsTextAndTheKeyIsKeptNowhere) {
  L10n::ScopedTestMode keys;
  testing::ScopedHome home;
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/palvex-bus");
  auto credentials = std::make_shared<ResilientCredentialStore>(
      std::make_shared<KeychainCredentialStore>(std::string(Secrets::service), std::string(AppGroup::identifier)),
      std::make_shared<LegacyKeychainCredentialStore>(std::string(Secrets::service)));
  storetests::StoreFixture fx;
  testing::ManualMainQueue main;
  auto settings = std::make_shared<SettingsStore>(fx.container(), fx.publisher, std::make_shared<InMemoryLoginItem>());
  AIServiceSettingsModel model(settings, credentials, std::nullopt, {main.poster()});
  LogCapture log;

  bool done = false;
  model.setAPIKeyDraft("sk-nowhere-5150");
  model.saveKey([&] { done = true; });
  ASSERT_TRUE(main.runUntil([&] { return done; }));
  EXPECT_EQ(model.keyError(), "prefs.ai.keySaveFailed");
  EXPECT_EQ(model.apiKeyDraft(), "sk-nowhere-5150");
  EXPECT_FALSE(model.isConfigured());
  for (const auto& message : log.messages()) EXPECT_EQ(message.find("sk-nowhere"), std::string::npos) << message;
  EXPECT_EQ(log.messages().back(), "Saving API key failed: CredentialStoreError com.tomsel.palvex.keychain#-25291");
  for (const auto& root : {fx.dir.path(), home.home()}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(testing::readFile(entry.path()).find("sk-nowhere"), std::string::npos) << entry.path();
      }
    }
  }
}

}  // namespace
}  // namespace palvex
