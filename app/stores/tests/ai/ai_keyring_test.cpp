// A key through the settings model into the session's Secret Service
// (gnome-keyring under ./scripts/with-session) and back out into a request.
// Its own service name keeps it apart from every other item.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "../stores/helpers/StoreTestSupport.hpp"
#include "palvex/platform/SecretServiceCredentialStore.hpp"
#include "palvex/services/ai/CurlAIHTTPClient.hpp"
#include "palvex/stores/ai/AIServiceSettingsModel.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/testing/ManualMainQueue.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex {
namespace {

TEST(AIKeyringTest, AKeySavedInTheKeyringReachesTheServiceAndIsRemovedAgain) {
  // The process id and a clock reading keep the name apart from earlier or parallel runs, which
  // the final check for an empty account list depends on.
  const std::string service = "com.tomsel.palvex.test.ai." + std::to_string(getpid()) + "." +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  auto keyring = std::make_shared<KeychainCredentialStore>(service, std::string(AppGroup::identifier));
  storetests::StoreFixture fx;
  testing::ManualMainQueue main;
  testing::TestHTTPServer server;
  server.route("/v1/chat/completions",
               testing::TestHTTPServer::Reply::ok(R"({"choices":[{"message":{"content":"OK"}}]})"));
  auto settings = std::make_shared<SettingsStore>(fx.container(), fx.publisher, std::make_shared<InMemoryLoginItem>());
  // The factory shares the keyring with the model, so the test request has to read the key back
  // from where saveKey put it.
  AIServiceSettingsModel model(settings, keyring, AIServiceFactory(keyring, std::make_shared<CurlAIHTTPClient>()),
                               {main.poster()});
  // Comes first because setBaseURL and saveKey file their values under the current provider, and
  // setProvider clears the draft.
  model.setProvider(AIProviderKind::compatible);
  model.setModel("m");
  model.setBaseURL(server.url("/v1"));

  bool done = false;
  model.setAPIKeyDraft("sk-keyring-31337");
  model.saveKey([&] { done = true; });
  // The worker's answer waits in the manual queue, so the error and the key flag are up to date
  // only after the queue has run.
  ASSERT_TRUE(main.runUntil([&] { return done; }));
  EXPECT_EQ(model.keyError(), std::nullopt);
  EXPECT_EQ(keyring->string("ai.apiKey.compatible"), "sk-keyring-31337");
  EXPECT_TRUE(model.isConfigured());

  done = false;
  model.testConnection([&] { done = true; });
  ASSERT_TRUE(main.runUntil([&] { return done; }));
  EXPECT_EQ(model.connectionStatus(), AIServiceSettingsModel::ConnectionStatus::ok("OK"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-keyring-31337");

  done = false;
  model.removeKey([&] { done = true; });
  ASSERT_TRUE(main.runUntil([&] { return done; }));
  EXPECT_EQ(model.keyError(), std::nullopt);
  EXPECT_EQ(keyring->string("ai.apiKey.compatible"), std::nullopt);
  // Removal has to delete the item itself, not leave an account behind with an empty key.
  EXPECT_TRUE(keyring->accounts().empty());
}

}  // namespace
}  // namespace palvex
