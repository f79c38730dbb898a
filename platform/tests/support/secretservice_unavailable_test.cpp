// Without a Secret Service, writes fail and nothing is kept anywhere else.
// A process of its own: the session-bus connection is made once per process.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "palvex/platform/SecretServiceCredentialStore.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;

TEST(SecretServiceUnavailableTest, WritesFailAndNothingIsWrittenElsewhere) {
  palvex::testing::ScopedHome home;
  palvex::testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/palvex-bus");
  const std::string secret = "sk-very-secret-value";

  KeychainCredentialStore shared("com.tomsel.palvex", "K3TQ7ZP2WM.com.tomsel.palvex");
  LegacyKeychainCredentialStore login("com.tomsel.palvex");
  for (CredentialStore* store : {static_cast<CredentialStore*>(&shared), static_cast<CredentialStore*>(&login)}) {
    try {
      store->setString(secret, "ai.apiKey.openai");
      FAIL() << "a write without a Secret Service succeeded";
    } catch (const CredentialStoreError& error) {
      EXPECT_EQ(error.status(), KeychainStatus::notAvailable) << error.what();
      const std::string text = error.what();
      const std::string plain = "Secret Service error -25291: no secret store is available (";
      EXPECT_EQ(text.substr(0, plain.size()), plain);
      EXPECT_EQ(text.find(secret), std::string::npos);
    }
    EXPECT_THROW(store->setString(std::nullopt, "ai.apiKey.openai"), CredentialStoreError);
    EXPECT_EQ(store->string("ai.apiKey.openai"), std::nullopt);
    EXPECT_TRUE(store->accounts().empty());
  }
  try {
    (void)login.listAccounts();
    FAIL() << "listing without a Secret Service succeeded";
  } catch (const CredentialStoreError& error) {
    EXPECT_EQ(error.status(), KeychainStatus::notAvailable);
  }

  // The resilient pair passes the fallback's refusal on.
  auto pair = ResilientCredentialStore(std::make_shared<KeychainCredentialStore>(shared),
                                       std::make_shared<LegacyKeychainCredentialStore>(login));
  EXPECT_THROW(pair.setString(secret, "ai.apiKey.openai"), CredentialStoreError);

  // No file was made in place of the keyring.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.home())) {
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
}
