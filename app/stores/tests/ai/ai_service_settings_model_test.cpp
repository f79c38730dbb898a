// The AI service settings: live views of the settings, the key kept only in
// the credential store (its work on a worker, answered on the main thread),
// the configured rule and the connection test against the test server.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../stores/helpers/StoreTestSupport.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/ai/CurlAIHTTPClient.hpp"
#include "palvex/stores/ai/AIServiceSettingsModel.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/ManualMainQueue.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex {

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of the
// model and outside the unnamed one below. A failed comparison then shows the number of the kind
// and its text in quotes instead of raw bytes.
void PrintTo(const AIServiceSettingsModel::ConnectionStatus& status, std::ostream* out) {
  *out << static_cast<int>(status.kind()) << " \"" << status.text() << "\"";
}

namespace {

using K = AIProviderKind;
using Status = AIServiceSettingsModel::ConnectionStatus;
using testing::TestHTTPServer;

// A store that refuses every write, as the keyring does when no Secret
// Service answers.
struct RefusingStore final : CredentialStore {
  // Reading finds nothing but does not throw, so a model can be built on this store and only
  // saving or removing fails.
  std::optional<std::string> string(const std::string&) const override { return std::nullopt; }
  // Removing a key also comes through here, with an empty value, so one override makes both
  // operations fail.
  void setString(const std::optional<std::string>&, const std::string&) override {
    throw CredentialStoreError::keychain(KeychainStatus::notAvailable);
  }
  std::vector<std::string> accounts() const override { return {}; }
};

// A store whose reads wait for the test: each returns what was stored when
// it began, once the gate is open.
struct GatedStore final : CredentialStore {
  // Holds the actual keys. Tests fill and inspect it directly, past the gate.
  InMemoryCredentialStore stored;
  // Guards `reading` and `open`. It is mutable because the const read has to lock it.
  mutable std::mutex lock;
  // Serves both directions, a read that has begun and the gate that has opened, so notifications
  // go to all waiters.
  mutable std::condition_variable changed;
  // Set by the first read and never cleared: `waitForARead` tells that some read has begun, not
  // that one is waiting now.
  mutable bool reading = false;
  // Never closed again, so later reads pass straight through; a test that needs a closed gate
  // needs a new store.
  bool open = false;

  std::optional<std::string> string(const std::string& account) const override {
    // Taken before the wait on purpose. A write made while the read is held back must not show in
    // its result, or the answer would not be out of date.
    std::optional<std::string> value = stored.string(account);
    std::unique_lock held(lock);
    reading = true;
    changed.notify_all();
    // The wait releases the lock, which lets `letReadsGo` take it. The condition also covers a
    // gate that was opened earlier and wake-ups without cause.
    changed.wait(held, [&] { return open; });
    return value;
  }
  // Not gated: a write can finish while a read is still held back, which is the order the test
  // needs.
  void setString(const std::optional<std::string>& value, const std::string& account) override {
    stored.setString(value, account);
  }
  std::vector<std::string> accounts() const override { return stored.accounts(); }

  void waitForARead() const {
    std::unique_lock held(lock);
    changed.wait(held, [&] { return reading; });
  }
  void letReadsGo() {
    const std::lock_guard held(lock);
    open = true;
    changed.notify_all();
  }
};

// Members are destroyed in reverse order, so the model goes first, while the stores, the server
// and the main queue it works with still exist. Keep `model` last.
struct AIServiceSettingsModelTest : ::testing::Test {
  L10n::ScopedTestMode keys;
  storetests::StoreFixture fx;
  testing::ManualMainQueue main;
  TestHTTPServer server;
  // Made once for each test and kept by `makeModel`, so a rebuilt model finds the settings its
  // predecessor wrote.
  std::shared_ptr<SettingsStore> settings =
      std::make_shared<SettingsStore>(fx.container(), fx.publisher, std::make_shared<InMemoryLoginItem>());
  // Tests may put another store here, but it takes effect only with the next `makeModel`.
  std::shared_ptr<CredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
  std::unique_ptr<AIServiceSettingsModel> model;

  void SetUp() override { makeModel(); }

  void makeModel() {
    // The model and its factory get the same store, so the key state shown and the key used by a
    // connection test cannot come from different places. The old model is destroyed only after the
    // new one is built.
    model = std::make_unique<AIServiceSettingsModel>(
        settings, credentials, AIServiceFactory(credentials, std::make_shared<CurlAIHTTPClient>()),
        AIServiceSettingsModel::Options{main.poster()});
    // The first reading of the keys is the model's first change.
    bool read = false;
    // The callback refers to a local variable, so the observation is local too and ends with this
    // function.
    const Observation observation = model->observe([&] { read = true; });
    // On failure this leaves only `makeModel`; the calling test goes on.
    ASSERT_TRUE(main.runUntil([&] { return read; }));
  }

  // Runs an operation and the main thread until its answer has landed.
  void run(void (AIServiceSettingsModel::*operation)(AIServiceSettingsModel::Done)) {
    bool done = false;
    (model.get()->*operation)([&] { done = true; });
    // The answer arrives while this thread works through the main queue, or even before the
    // operation returns, so `done` needs no lock.
    ASSERT_TRUE(main.runUntil([&] { return done; }));
  }

  // Points the current kind at the test server.
  void useServer(const std::string& reply) {
    // The base ends at "/v1" and the provider adds the rest, so the route has to name the full
    // path.
    server.route("/v1/chat/completions", TestHTTPServer::Reply::ok(reply));
    model->setBaseURL(server.url("/v1"));
  }
};

TEST_F(AIServiceSettingsModelTest, EndpointsAreStoredPerKindWithASchemeAndBlankRemovesThem) {
  model->setProvider(K::compatible);
  const struct {
    const char* typed;
    const char* stored;  // "": no entry
    // Tells about the text, not whether it was stored: refused endpoints are kept as typed and
    // only marked invalid. Blank counts as valid, even for `compatible`, which has no default.
    bool valid;
  } rows[] = {
      {"my.example/v1", "https://my.example/v1", true},
      {"  http://localhost:1234/v1 \n", "http://localhost:1234/v1", true},
      {"http://192.168.1.9/v1", "http://192.168.1.9/v1", false},
      {"ftp://my.example/v1", "ftp://my.example/v1", false},
      {" \t", "", true},
  };
  // The rows build on each other. The blank one comes last so that there is an entry, left by the
  // ftp row, for it to remove.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    model->setBaseURL(row.typed);
    EXPECT_EQ(model->baseURL(), row.stored);
    // The right side is true when the expected text is not empty; a blank endpoint must leave no
    // entry at all, not an empty one.
    EXPECT_EQ(settings->settings().aiBaseURLs.contains("compatible"), *row.stored != '\0');
    EXPECT_EQ(model->isBaseURLValid(), row.valid);
    // Read straight after the setter, so the change must already be on disk. A missing entry reads
    // as "" and matches the blank row.
    EXPECT_EQ(fx.readDocument("settings.json")["aiBaseURLs"].value("compatible", ""), row.stored);
  }
}

TEST_F(AIServiceSettingsModelTest, SwitchingKindsClearsTheKeyWorkAndKeepsTheModel) {
  model->setModel(" my-model\t");
  EXPECT_EQ(model->model(), "my-model");
  // Spaces and tabs are trimmed from a model name but a line break stays, unlike for endpoints and
  // keys, where it is trimmed too.
  model->setModel("my-model\n");
  EXPECT_EQ(settings->settings().aiModel, "my-model\n");
  model->setBaseURL("https://one.example/v1");
  model->setAPIKeyDraft("typed");
  // A failing save is the way to get an error and a draft at the same time, both of which the
  // switch has to clear. The draft is typed again below because `makeModel` starts a new model.
  credentials = std::make_shared<RefusingStore>();
  makeModel();
  model->setAPIKeyDraft("typed");
  run(&AIServiceSettingsModel::saveKey);
  ASSERT_TRUE(model->keyError());

  model->setProvider(K::deepSeek);
  EXPECT_EQ(settings->settings().aiProvider, K::deepSeek);
  EXPECT_EQ(model->apiKeyDraft(), "");
  EXPECT_EQ(model->keyError(), std::nullopt);
  EXPECT_EQ(model->connectionStatus(), Status::untested());
  // There is one model name for all kinds, so it survives the switch, while the endpoint belongs
  // to its kind and comes back with it.
  EXPECT_EQ(model->model(), "my-model\n");
  // Empty means no custom endpoint; the default of the kind is not shown here.
  EXPECT_EQ(model->baseURL(), "");
  model->setProvider(K::openAI);
  EXPECT_EQ(model->baseURL(), "https://one.example/v1");
}

TEST_F(AIServiceSettingsModelTest, AKeyIsSavedForItsKindOnlyAndABlankDraftDoesNothing) {
  model->setAPIKeyDraft(" \t\n");
  // `run` returns only because the completion is called even when there is nothing to save.
  run(&AIServiceSettingsModel::saveKey);
  EXPECT_TRUE(credentials->accounts().empty());
  EXPECT_EQ(model->apiKeyDraft(), " \t\n");
  EXPECT_FALSE(model->isConfigured());

  model->setAPIKeyDraft("  sk-123\n");
  run(&AIServiceSettingsModel::saveKey);
  // The spaces and the line break around the key are gone, so "  sk-123\n" is stored as "sk-123".
  EXPECT_EQ(credentials->string("ai.apiKey.openAI"), "sk-123");
  EXPECT_EQ(credentials->accounts(), std::vector<std::string>{"ai.apiKey.openAI"});
  // The draft is cleared once the key is stored; after a failed save it stays.
  EXPECT_EQ(model->apiKeyDraft(), "");
  EXPECT_EQ(model->keyError(), std::nullopt);
  EXPECT_TRUE(model->hasKey(K::openAI));
  EXPECT_FALSE(model->hasKey(K::openRouter));
  EXPECT_TRUE(model->isConfigured());
  // Nothing of the key is written into any file of the container.
  model->setModel("written");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fx.dir.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(testing::readFile(entry.path()).find("sk-123"), std::string::npos) << entry.path();
    }
  }
  // Setting the model forced this file to be written; without it the scan could have passed by
  // finding nothing to read.
  EXPECT_TRUE(std::filesystem::exists(fx.document("settings.json")));

  run(&AIServiceSettingsModel::removeKey);
  EXPECT_EQ(credentials->string("ai.apiKey.openAI"), std::nullopt);
  EXPECT_FALSE(model->hasKey(K::openAI));
  EXPECT_FALSE(model->isConfigured());
}

TEST_F(AIServiceSettingsModelTest, AKeySavedOrRemovedBeforeTheFirstReadingAnswersIsKept) {
  for (const bool saving : {true, false}) {
    SCOPED_TRACE(saving ? "saved" : "removed");
    // A new store for each round, because a gate once opened stays open.
    auto gated = std::make_shared<GatedStore>();
    // The old reading has to contradict what follows: it sees no key before the save, and a key
    // before the removal.
    if (!saving) gated->stored.setString("sk-old", "ai.apiKey.openAI");
    // `makeModel` cannot be used here, as it waits for the first reading, which this store holds
    // back.
    model.reset();
    model = std::make_unique<AIServiceSettingsModel>(settings, gated,
                                                     AIServiceFactory(gated, std::make_shared<CurlAIHTTPClient>()),
                                                     AIServiceSettingsModel::Options{main.poster()});
    int changes = 0;
    const Observation observation = model->observe([&] { ++changes; });
    // The first reading has seen the keyring as it was and waits.
    gated->waitForARead();
    model->setProvider(K::openAI);
    model->setAPIKeyDraft("sk-new");
    bool done = false;
    if (saving) {
      model->saveKey([&] { done = true; });
    } else {
      model->removeKey([&] { done = true; });
    }
    // The operation must finish while the reading is still blocked, so key work cannot queue up
    // behind that reading or read the store itself.
    ASSERT_TRUE(main.runUntil([&] { return done; }));
    EXPECT_EQ(model->hasKey(K::openAI), saving);
    // Now the older reading answers; what was done here since stands.
    const int before = changes;
    gated->letReadsGo();
    ASSERT_TRUE(main.runUntil([&] { return changes > before; }));
    EXPECT_EQ(model->hasKey(K::openAI), saving);
    // Looks at the store as well, so the model's view and the key really stored agree.
    EXPECT_EQ(gated->stored.string("ai.apiKey.openAI"), saving ? std::optional<std::string>("sk-new") : std::nullopt);
  }
}

TEST_F(AIServiceSettingsModelTest, KeysStoredBeforeAreSeenAndLocalKindsNeedNone) {
  credentials->setString("sk", "ai.apiKey.claude");
  // The key went into the store behind the model's back, so a new model with its own first reading
  // is needed to see it.
  makeModel();
  EXPECT_TRUE(model->hasKey(K::claude));
  const struct {
    K kind;
    // `gemini` fails for want of a key. `compatible` has neither a key nor an endpoint here; the
    // steps below supply both.
    bool configured;
  } rows[] = {{K::claude, true}, {K::gemini, false}, {K::ollama, true}, {K::lmStudio, true}, {K::compatible, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(rawValue(row.kind));
    model->setProvider(row.kind);
    EXPECT_EQ(model->isConfigured(), row.configured);
  }
  // A valid custom endpoint with a key makes `compatible` configured, even
  // without a model; a refused one makes a local kind unusable.
  credentials->setString("sk", "ai.apiKey.compatible");
  makeModel();
  model->setProvider(K::compatible);
  model->setBaseURL("my.example/v1");
  EXPECT_TRUE(model->isConfigured());
  model->setProvider(K::ollama);
  // Plain http to an address other than this machine is refused, and a local kind does not fall
  // back to its default then.
  model->setBaseURL("http://10.0.0.2:11434/v1");
  EXPECT_FALSE(model->isConfigured());
}

// A key goes into a request header: one that holds a line break or another
// control character inside would add headers of its own, so it is refused
// with a message and never reaches the keyring.
TEST_F(AIServiceSettingsModelTest, AKeyWithAControlCharacterIsRefused) {
  // The draft with a zero byte is built with its length, 6 + 1 + 3 = 10, because a plain literal
  // would end at "sk-abc" and be a valid key.
  const std::string drafts[] = {"sk-abc\r\nX-Injected: yes", "sk-abc\nX-Injected: yes", "sk-abc\rX: y",
                                std::string("sk-abc\0def", 10), "sk-abc\tdef", "sk-\x1b[0mabc", "sk-abc\x7F"};
  for (const std::string& draft : drafts) {
    // Prints control characters as escapes, so that a failure shows which draft it was.
    SCOPED_TRACE(::testing::PrintToString(draft));
    model->setAPIKeyDraft(draft);
    run(&AIServiceSettingsModel::saveKey);
    EXPECT_TRUE(credentials->accounts().empty());
    EXPECT_EQ(model->keyError(), "prefs.ai.keyInvalid");
    // The refused text stays in the field, where it can be corrected.
    EXPECT_EQ(model->apiKeyDraft(), draft);
    EXPECT_FALSE(model->hasKey(K::openAI));
  }
  // Line breaks around the key are trimmed, as before: the key itself is clean.
  model->setAPIKeyDraft("\r\n sk-clean\r\n");
  // Trimming comes before the check for control characters; the other way round this key would be
  // refused. The save also clears the error left by the last draft.
  run(&AIServiceSettingsModel::saveKey);
  EXPECT_EQ(credentials->string("ai.apiKey.openAI"), "sk-clean");
  EXPECT_EQ(model->keyError(), std::nullopt);
}

TEST_F(AIServiceSettingsModelTest, WithoutAKeyringSavingAndRemovingFailWithTheirText) {
  credentials = std::make_shared<RefusingStore>();
  makeModel();
  // Starts after the model is built, so the count below covers the save alone.
  LogCapture log;
  model->setAPIKeyDraft("sk-secret-77");
  run(&AIServiceSettingsModel::saveKey);
  EXPECT_EQ(model->keyError(), "prefs.ai.keySaveFailed");
  EXPECT_EQ(model->apiKeyDraft(), "sk-secret-77");
  EXPECT_FALSE(model->hasKey(K::openAI));
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.records()[0].category, LogCategory::ai);
  // The whole message is compared, which also shows that the key "sk-secret-77" is not logged.
  EXPECT_EQ(log.messages()[0], "Saving API key failed: CredentialStoreError com.tomsel.palvex.keychain#-25291");

  log.clear();
  // Switching clears the earlier error, so the one found below must come from the removal.
  model->setProvider(K::claude);
  run(&AIServiceSettingsModel::removeKey);
  EXPECT_EQ(model->keyError(), "prefs.ai.keySaveFailed");
  // A failed removal shows the same text as a failed save but logs nothing.
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(AIServiceSettingsModelTest, TheConnectionTestSendsPingAndShowsTheRenameWindowsTexts) {
  model->setProvider(K::ollama);
  const struct {
    const char* name;
    TestHTTPServer::Reply reply;
    Status expected;
  } rows[] = {
      {"trimmed", TestHTTPServer::Reply::ok(R"({"choices":[{"message":{"content":"  OK \n"}}]})"), Status::ok("OK")},
      {"cut to 20 characters",
       TestHTTPServer::Reply::ok(R"({"choices":[{"message":{"content":"Ok, I am ready: élan à 25 characters"}}]})"),
       Status::ok("Ok, I am ready: élan")},
      {"wrong key", TestHTTPServer::Reply::withStatus(401), Status::failed("rename.smart.error.unauthorized")},
      {"server error", TestHTTPServer::Reply::withStatus(500, R"({"error":{"message":"down"}})"),
       Status::failed("rename.smart.error.failed %@(The service returned an error (500): down)")},
      {"not JSON", TestHTTPServer::Reply::ok("<html>"),
       Status::failed("rename.smart.error.failed %@(The service returned an unexpected response.)")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.route("/v1/chat/completions", row.reply);
    model->setBaseURL(server.url("/v1"));
    bool done = false;
    model->testConnection([&] { done = true; });
    // Checked before the main queue runs: the model must show that it is testing as soon as the
    // call returns.
    EXPECT_EQ(model->connectionStatus(), Status::testing());
    ASSERT_TRUE(main.runUntil([&] { return done; }));
    EXPECT_EQ(model->connectionStatus(), row.expected);
  }
  // The last request stands for all of them, as only the replies differ between rows.
  const auto sent = parseJson(server.requests().back().body);
  EXPECT_EQ(sent["messages"][0]["content"], "Reply with the single word OK.");
  EXPECT_EQ(sent["messages"][1]["content"][0]["text"], "ping");
  EXPECT_EQ(sent["max_tokens"], 16);
  EXPECT_EQ(sent["temperature"], 0.0);
  // No model was set, so the default of the kind is sent.
  EXPECT_EQ(sent["model"], "llama3.2-vision");

  // A closed port is unreachable.
  std::uint16_t closedPort = 0;
  {
    // Started only to learn a port that was free a moment ago; the block closes it again before
    // the port is used.
    TestHTTPServer gone;
    closedPort = gone.port();
  }
  model->setBaseURL("http://127.0.0.1:" + std::to_string(closedPort) + "/v1");
  run(&AIServiceSettingsModel::testConnection);
  EXPECT_EQ(model->connectionStatus(), Status::failed("rename.smart.error.unreachable"));
}

TEST_F(AIServiceSettingsModelTest, NoProviderFailsWithoutSendingAndAChangeMeanwhileDropsTheAnswer) {
  // A fresh model stands on openAI without a key, so the factory builds nothing and the completion
  // still has to be called.
  run(&AIServiceSettingsModel::testConnection);
  EXPECT_EQ(model->connectionStatus(), Status::failed("prefs.ai.test.notConfigured"));

  model->setProvider(K::ollama);
  useServer(R"({"choices":[{"message":{"content":"OK"}}]})");
  bool done = false;
  model->testConnection([&] { done = true; });
  // The main queue has not run since the test began, so the change comes before the answer however
  // fast the server is.
  model->setModel("other");  // before the answer is handed over
  ASSERT_TRUE(main.runUntil([&] { return done; }));
  // The dropped answer still calls the completion, but the status stays as the change left it.
  EXPECT_EQ(model->connectionStatus(), Status::untested());
  // The request did go out, and changing the model did not send a second one.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace palvex
