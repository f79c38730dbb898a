// Runs against the Secret Service of the session (gnome-keyring under
// ./scripts/with-session). Each test uses a service name of its own, so the
// migration, which takes every item of its service, touches nothing else.

#include "palvex/stores/Secrets.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "palvex/platform/SecretServiceCredentialStore.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

std::string uniqueService() {
  static int counter = 0;
  return "com.tomsel.palvex.test." + std::to_string(getpid()) + "." +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "." +
         std::to_string(++counter);
}

struct SecretsMigrationTest : ::testing::Test {
  std::string service = uniqueService();
  LegacyKeychainCredentialStore legacy{service};
  KeychainCredentialStore shared{service, std::string(AppGroup::identifier)};

  ~SecretsMigrationTest() override {
    for (CredentialStore* store : {static_cast<CredentialStore*>(&legacy), static_cast<CredentialStore*>(&shared)})
      for (const auto& account : store->accounts()) store->setString(std::nullopt, account);
  }

  // The migration's records in the purchase category.
  std::vector<std::string> migrate() {
    LogCapture log;
    Secrets::migrateLegacyItems(service);
    std::vector<std::string> out;
    for (const auto& record : log.records())
      if (record.category == LogCategory::purchase) out.push_back(record.message);
    return out;
  }
};

TEST_F(SecretsMigrationTest, NothingToMoveLogsNothing) {
  EXPECT_TRUE(migrate().empty());
}

TEST_F(SecretsMigrationTest, MovesItemsAndCountsEachOutcome) {
  legacy.setString("sk-openai", "ai.apiKey.openAI");
  legacy.setString("sk-claude", "ai.apiKey.claude");
  legacy.setString("sk-same", "ai.apiKey.gemini");
  shared.setString("sk-same", "ai.apiKey.gemini");
  legacy.setString("sk-newer-in-login", "ai.apiKey.qwen");
  shared.setString("sk-older-in-shared", "ai.apiKey.qwen");
  legacy.setString(std::string("\xff\xfe not text", 11), "ai.apiKey.zhipu");  // reads as no text

  EXPECT_EQ(migrate(), std::vector<std::string>{"Keychain migration (" + service +
                                                "): copied 3 skipped 1 failed 0 unreadable 1"});
  EXPECT_EQ(legacy.listAccounts(), std::vector<std::string>{"ai.apiKey.zhipu"});
  EXPECT_EQ(shared.string("ai.apiKey.openAI"), "sk-openai");
  EXPECT_EQ(shared.string("ai.apiKey.claude"), "sk-claude");
  EXPECT_EQ(shared.string("ai.apiKey.gemini"), "sk-same");
  EXPECT_EQ(shared.string("ai.apiKey.qwen"), "sk-newer-in-login");

  // The unreadable item stays and is counted again at the next launch.
  EXPECT_EQ(migrate(), std::vector<std::string>{"Keychain migration (" + service +
                                                "): copied 0 skipped 0 failed 0 unreadable 1"});
  legacy.setString(std::nullopt, "ai.apiKey.zhipu");
  EXPECT_TRUE(migrate().empty());
}

TEST_F(SecretsMigrationTest, NoSecretIsEverLogged) {
  legacy.setString("sk-do-not-log-me", "ai.apiKey.openAI");
  for (const auto& message : migrate()) EXPECT_EQ(message.find("sk-do-not-log-me"), std::string::npos) << message;
}

}  // namespace
}  // namespace palvex
