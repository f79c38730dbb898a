/*
 * Runs the coordinator against a scripted provider and scripted panels, usually on a worker thread
 * while the test thread serves a manual queue in place of the main thread. A run reads the
 * settings, picks a provider, asks for consent if none is stored, and only then sends the request.
 * The tests compare what was asked, stored, sent, logged and thrown. The last test needs none of
 * this and checks how a language code is derived from environment variables.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "helpers/ScriptedProvider.hpp"
#include "palvex/ai/rename/SmartRenameCoordinator.hpp"
#include "palvex/ai/rename/SmartRenameServiceError.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/services/ai/AIError.hpp"
#include "palvex/services/ai/SmartRenameError.hpp"
#include "palvex/services/ai/SmartRenameHook.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ManualMainQueue.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

// Each test gets its own files, settings container, queue and provider. The constructor body
// relies on the members below being built already, and tests may replace panels_ and coordinator_
// afterwards.
class SmartRenameCoordinatorTest : public ::testing::Test {
 protected:
  SmartRenameCoordinatorTest() {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      std::ofstream(dir_ / name) << "text of " << name;
      urls_.push_back(FileURL::path((dir_ / name).string()));
    }
    publisher_ = std::make_shared<ConfigurationPublisher>(std::make_shared<ManualScheduler>(), [] {});
    settings_ = std::make_shared<SettingsStore>(container_, publisher_, std::make_shared<InMemoryLoginItem>());
    // A settings document on disk to compare against.
    settings_->update([](AppSettings& value) { value.aiModel = "some-model"; });
    coordinator_ = std::make_shared<SmartRenameCoordinator>(
        settings_, panels_,
        [this](const AppSettings& settings) -> std::shared_ptr<const AIProvider> {
          // Keeps the kind from the settings handed in, so a test can tell which service a run was
          // going to use.
          seenKinds_.push_back(settings.aiProvider);
          // A null provider means that no service is configured. Both members are read at each
          // call, so a test can change them after the coordinator is built.
          return configured_ ? provider_ : nullptr;
        },
        PayloadLimits::standard, queue_.poster());
  }

  // The hook is shared by the whole process, so it is cleared to keep one test's install() from
  // reaching the next.
  void TearDown() override { SmartRenameHook::set({}); }

  // Reads the file on disk rather than the store, which shows whether a change was really saved.
  std::string settingsDocument() const {
    return testing::readFile(fs::path(container_.path()) / "config" / "settings.json");
  }

  // Runs `call` on a worker while this thread plays the main thread.
  template <class F>
  auto onWorker(F call) {
    // The call waits for work posted to the queue. On this thread it would block forever, since
    // nobody would be left to serve that queue.
    auto result = std::async(std::launch::async, std::move(call));
    // Waiting zero seconds only polls the future, which leaves this thread free to run queued
    // work.
    EXPECT_TRUE(queue_.runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // get() rethrows whatever the worker threw, which is how the tests catch errors from
    // suggest().
    return result.get();
  }

  // Uses an empty requirement and a stop token without a source, so such a run cannot be stopped.
  std::vector<std::string> suggest() {
    return onWorker([this] { return coordinator_->suggest(urls_, "", {}); });
  }

  // Puts localisation into test mode, where texts appear as their keys and arguments; the expected
  // consent line is written in that form.
  L10n::ScopedTestMode keys_;
  testing::TempDir dir_;
  testing::TempDir containerDir_;
  // Built from containerDir_, so it has to be declared after it.
  FileURL container_ = FileURL::path(containerDir_.path().string(), true);
  std::vector<FileURL> urls_;
  testing::ManualMainQueue queue_;
  std::shared_ptr<ConfigurationPublisher> publisher_;
  std::shared_ptr<SettingsStore> settings_;
  std::shared_ptr<testing::ScriptedPanels> panels_ = std::make_shared<testing::ScriptedPanels>();
  std::shared_ptr<aitest::ScriptedProvider> provider_ = std::make_shared<aitest::ScriptedProvider>("Scripted AI");
  bool configured_ = true;
  std::vector<AIProviderKind> seenKinds_;
  std::shared_ptr<SmartRenameCoordinator> coordinator_;
};

TEST_F(SmartRenameCoordinatorTest, ConsentIsAskedOnceAndStoredBeforeAnythingIsSent) {
  const std::string consentLine = "confirm ai.privacy.title | ai.privacy.message %@(Scripted AI) | ai.privacy.confirm";
  struct Row {
    const char* why;
    bool configured;
    bool acknowledged;
    bool answer;
    std::vector<std::string> asked;
    std::optional<SmartRenameError> error;  // none: names come back
    bool acknowledgedAfter;
  };
  const Row rows[] = {
      {"not configured: nothing asked", false, false, true, {}, SmartRenameError::notConfigured(), false},
      {"first request: asked, stored, sent", true, false, true, {consentLine}, std::nullopt, true},
      {"declined: nothing stored or sent",
       true,
       false,
       false,
       {consentLine},
       SmartRenameError::privacyDeclined(),
       false},
      {"already acknowledged: not asked", true, true, true, {}, std::nullopt, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    configured_ = row.configured;
    // Fresh panels start with an empty list of questions. The coordinator took the old ones when
    // it was constructed, so it is rebuilt as well.
    panels_ = std::make_shared<testing::ScriptedPanels>();
    panels_->confirmAnswer = row.answer;
    coordinator_ = std::make_shared<SmartRenameCoordinator>(
        settings_, panels_,
        [this](const AppSettings&) -> std::shared_ptr<const AIProvider> { return configured_ ? provider_ : nullptr; },
        PayloadLimits::standard, queue_.poster());
    settings_->update([&](AppSettings& value) { value.hasAcknowledgedAIPrivacyNotice = row.acknowledged; });
    // Taken after the row's own update, so any later difference comes from the run itself.
    const std::string before = settingsDocument();
    // Stays empty if the provider is never called. Otherwise it tells whether the consent was
    // already on disk when the request arrived, which proves the order of storing and sending.
    std::optional<bool> storedWhenSent;
    // Set again for each row, because the callback refers to that row's local variable.
    provider_->onComplete = [&] {
      storedWhenSent = settingsDocument().find("\"hasAcknowledgedAIPrivacyNotice\": true") != std::string::npos;
    };
    // A reply is queued only where the provider should be reached; an unused one would be left
    // over for the next row.
    if (!row.error) provider_->reply(R"({"names": ["One", "Two", "Three"]})");

    LogCapture log;
    try {
      EXPECT_EQ(suggest(), (std::vector<std::string>{"One", "Two", "Three"}));
      EXPECT_FALSE(row.error) << "names came back";
      // An empty optional is not equal to true, so this also fails if nothing was sent.
      EXPECT_EQ(storedWhenSent, true);
    } catch (const SmartRenameError& error) {
      ASSERT_TRUE(row.error) << error.what();
      EXPECT_EQ(error, *row.error);
      EXPECT_FALSE(storedWhenSent) << "something was sent";
      EXPECT_TRUE(log.messages().empty());
      if (!row.acknowledged) {
        EXPECT_EQ(settingsDocument(), before) << "settings.json changed";
      }
    }
    EXPECT_EQ(panels_->asked(), row.asked);
    EXPECT_EQ(settings_->settings().hasAcknowledgedAIPrivacyNotice, row.acknowledgedAfter);
  }
}

TEST_F(SmartRenameCoordinatorTest, ARunIsLoggedWithItsFilesAndFallbacks) {
  settings_->update([](AppSettings& value) { value.hasAcknowledgedAIPrivacyNotice = true; });
  // "..." leaves no usable name, so the second file falls back to "b", its own name without the
  // extension. That is the one fallback in the log.
  provider_->reply(R"({"names": ["Alpha", "...", "Gamma"]})");
  LogCapture log;
  EXPECT_EQ(suggest(), (std::vector<std::string>{"Alpha", "b", "Gamma"}));
  EXPECT_EQ(log.records(), (std::vector<LogRecord>{
                               {LogCategory::ai, 6, "Smart rename: 3 file(s) via Scripted AI"},
                               {LogCategory::ai, 6, "Smart rename: 3 suggestion(s), 1 fallback(s)"},
                           }));

  // Switching the kind asks nothing again: consent covers every service.
  settings_->update([](AppSettings& value) { value.aiProvider = AIProviderKind::claude; });
  provider_->reply(R"({"names": ["x", "y", "z"]})");
  EXPECT_EQ(suggest().size(), 3u);
  EXPECT_TRUE(panels_->asked().empty());
  // The new kind reaches the same coordinator, so the settings are read for each run and not kept
  // from its construction.
  EXPECT_EQ(seenKinds_.back(), AIProviderKind::claude);
}

// Server, rate limit and invalid response errors keep their text inside serviceFailed. Timeouts
// and network errors become serviceUnreachable, while unauthorized and notConfigured map to the
// window's errors of the same name.
TEST_F(SmartRenameCoordinatorTest, ServiceErrorsAreLoggedAndReachTheWindowAsItsOwn) {
  settings_->update([](AppSettings& value) { value.hasAcknowledgedAIPrivacyNotice = true; });
  const AIError server = AIError::server(500, "overloaded");
  struct Row {
    std::exception_ptr thrown;
    std::function<void(std::exception_ptr)> check;
  };
  // Builds a checker for one expected error. Rethrowing the pointer is the way to get at its type,
  // and the expected value is captured by copy because the checker outlives this call.
  const auto expectRenameError = [](SmartRenameError expected) {
    return [expected](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const SmartRenameError& got) {
        EXPECT_EQ(got, expected);
      } catch (...) {
        ADD_FAILURE() << "not the window's error";
      }
    };
  };
  const Row rows[] = {
      {std::make_exception_ptr(server), expectRenameError(SmartRenameError::serviceFailed(server.what()))},
      {std::make_exception_ptr(AIError::rateLimited()),
       expectRenameError(SmartRenameError::serviceFailed(AIError::rateLimited().what()))},
      {std::make_exception_ptr(AIError::invalidResponse()),
       expectRenameError(SmartRenameError::serviceFailed(AIError::invalidResponse().what()))},
      {std::make_exception_ptr(AIError::timeout()), expectRenameError(SmartRenameError::serviceUnreachable())},
      {std::make_exception_ptr(AIError::network("refused")), expectRenameError(SmartRenameError::serviceUnreachable())},
      {std::make_exception_ptr(AIError::unauthorized()), expectRenameError(SmartRenameError::unauthorized())},
      {std::make_exception_ptr(AIError::notConfigured()), expectRenameError(SmartRenameError::notConfigured())},
  };
  for (const Row& row : rows) {
    provider_->fail(row.thrown);
    LogCapture log;
    std::exception_ptr error;
    try {
      suggest();
    } catch (...) {
      error = std::current_exception();
    }
    // Still null if suggest() returned normally, in which case there is nothing to rethrow.
    ASSERT_TRUE(error);
    row.check(error);
    const auto records = log.records();
    // One record for the start of the run and one for its failure. The check is fatal because the
    // second is read by index.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].priority, 3);
    EXPECT_TRUE(records[1].message.starts_with("Smart rename failed: ")) << records[1].message;
  }

  // The service's own errors pass as they are.
  provider_->reply(R"({"names": ["one"]})");
  // One name for three files is found by the service and not by the provider, and its error
  // arrives untranslated.
  EXPECT_THROW(
      try { suggest(); } catch (const SmartRenameServiceError& error) {
        EXPECT_EQ(error, SmartRenameServiceError::countMismatch(3, 1));
        throw;
      },
      SmartRenameServiceError);
}

TEST_F(SmartRenameCoordinatorTest, TheHookHoldsTheCoordinatorWeakly) {
  settings_->update([](AppSettings& value) { value.hasAcknowledgedAIPrivacyNotice = true; });
  coordinator_->install();
  const SmartRenameFunction hook = SmartRenameHook::current();
  ASSERT_TRUE(hook);
  provider_->reply(R"({"names": ["1", "2", "3"]})");
  EXPECT_EQ(onWorker([&] { return hook(urls_, "numbers", {}); }), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_NE(provider_->requests().back().userText.find("Requirement from the user: numbers"), std::string::npos);

  std::weak_ptr<SmartRenameCoordinator> watch = coordinator_;
  // Drops the last owner. Had the hook kept a shared pointer, the coordinator would still be alive
  // on the next line.
  coordinator_.reset();
  EXPECT_TRUE(watch.expired());
  // Can run on this thread, since with the coordinator gone the hook fails without waiting for the
  // queue.
  EXPECT_THROW(
      try { hook(urls_, "", {}); } catch (const SmartRenameError& error) {
        EXPECT_EQ(error, SmartRenameError::notConfigured());
        throw;
      },
      SmartRenameError);
}

TEST_F(SmartRenameCoordinatorTest, AStopRequestEndsTheWaitForTheMainThread) {
  std::stop_source stop;
  // Started without onWorker(), because the queue must stay unserved for the worker to be stuck
  // waiting. The stop source is declared first, so it outlives the worker that the future's
  // destructor would wait for.
  auto result = std::async(std::launch::async, [&] { return coordinator_->suggest(urls_, "", stop.get_token()); });
  ASSERT_TRUE(queue_.awaitQueued(1));  // the settings read waits for the main thread
  // Sent only once the wait is known to have begun, so the test covers ending a wait and not a
  // stop made beforehand.
  stop.request_stop();
  EXPECT_THROW(result.get(), CancellationError);
  EXPECT_TRUE(provider_->requests().empty());
}

TEST(SmartRenameLanguageTest, LanguageComesFromTheLocaleVariables) {
  struct Row {
    std::optional<std::string> language, all, messages, lang;
    std::string code;
  };
  // LANGUAGE comes first, then LC_ALL, LC_MESSAGES and LANG, and an empty value counts as unset.
  // "pt_BR.UTF-8:en" takes the first list entry, loses its encoding and turns the underscore into
  // a hyphen: "pt-BR". "C" in LC_ALL settles the search on "en", even though LC_MESSAGES names
  // French.
  const Row rows[] = {
      {"pt_BR.UTF-8:en", "de_DE.UTF-8", std::nullopt, std::nullopt, "pt-BR"},
      {std::nullopt, "de_CH.UTF-8", "fr_FR", "it_IT", "de-CH"},
      {"", std::nullopt, "fr_FR@euro", "it_IT", "fr-FR"},
      {std::nullopt, std::nullopt, std::nullopt, "sr_RS.UTF-8@latin", "sr-RS"},
      {std::nullopt, "C", "fr_FR", std::nullopt, "en"},
      {std::nullopt, std::nullopt, std::nullopt, "C.UTF-8", "en"},
      {std::nullopt, std::nullopt, std::nullopt, "POSIX", "en"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "en"},
      {"zh_Hans_CN", std::nullopt, std::nullopt, std::nullopt, "zh-Hans-CN"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // All four variables are controlled in each row, so the locale of the machine running the test
    // cannot decide the result.
    testing::ScopedEnv language("LANGUAGE", row.language), all("LC_ALL", row.all),
        messages("LC_MESSAGES", row.messages), lang("LANG", row.lang);
    EXPECT_EQ(SmartRenameCoordinator::preferredLanguageCode(), row.code);
  }
}

}  // namespace
}  // namespace palvex
