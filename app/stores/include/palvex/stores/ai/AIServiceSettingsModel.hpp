#pragma once

// The model behind the AI service section of the preferences: the provider
// kind, the model name and the kind's custom endpoint (live views of the
// settings: every change is saved at once), the API key of the chosen kind in
// the credential store, whether the service counts as configured, and a
// one-word test request.
//
// Threads. The model lives on the main thread and every member function is
// for the main thread. Whatever blocks (the credential store on the session
// bus, the test request) runs on a worker of its own, and its answer is
// posted back to the main thread, where the model changes and tells its
// observers; `done` callbacks run there too, after that. Workers hold nothing
// of the model: an answer that arrives after the model is gone is dropped,
// and a test still running is stopped when the model goes.
//
// The key. The draft is never read back from the store and never logged; a
// key is in the store or in the draft, nowhere else. Without a Secret Service
// a save fails with "prefs.ai.keySaveFailed" and nothing is stored anywhere.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "palvex/stores/AIProviderKind.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/stores/ai/AIServiceFactory.hpp"
#include "palvex/support/CredentialStore.hpp"

namespace palvex {

class AIServiceSettingsModel {
 public:
  class ConnectionStatus {
   public:
    enum class Kind { ok, failed, untested, testing };

    // The test succeeded; `reply` is the start of the reply (20 characters at most).
    static ConnectionStatus ok(std::string reply) { return {Kind::ok, std::move(reply)}; }
    // The test failed; `message` is the user's text.
    static ConnectionStatus failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static ConnectionStatus untested() { return {Kind::untested, {}}; }
    static ConnectionStatus testing() { return {Kind::testing, {}}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    bool operator==(const ConnectionStatus&) const = default;

   private:
    ConnectionStatus(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
  };

  struct Options {
    // Where workers hand their answers; default: postToMainContext.
    std::function<void(std::function<void()>)> postToMain;
  };

  using Done = std::function<void()>;

  // Reads on a worker which kinds have a key stored. Without `factory`, one
  // over `credentials` and the live HTTP client is built.
  AIServiceSettingsModel(std::shared_ptr<SettingsStore> settings, std::shared_ptr<CredentialStore> credentials,
                         std::optional<AIServiceFactory> factory = std::nullopt, Options options = {});
  ~AIServiceSettingsModel();
  AIServiceSettingsModel(const AIServiceSettingsModel&) = delete;
  AIServiceSettingsModel& operator=(const AIServiceSettingsModel&) = delete;

  AIProviderKind provider() const;
  // Saves the kind (when it changed) and, in every case, empties the draft
  // and the key error and resets the test. Model and endpoints stay.
  void setProvider(AIProviderKind kind);

  const std::string& model() const;
  // Saves the text less spaces and tabs at both ends (line breaks stay);
  // resets the test.
  void setModel(std::string_view text);

  // The current kind's custom endpoint as stored, "" when there is none.
  std::string baseURL() const;
  // Saves normalizedURLText(text) for the current kind, or removes the
  // kind's entry when that is empty; resets the test.
  void setBaseURL(std::string_view text);

  const std::string& apiKeyDraft() const { return apiKeyDraft_; }
  void setAPIKeyDraft(std::string text);

  const std::optional<std::string>& keyError() const { return keyError_; }
  const ConnectionStatus& connectionStatus() const { return connectionStatus_; }

  // Whether the store held a non-empty key for the kind when last read: at
  // construction, then after each save and removal. False until the first
  // read has answered.
  bool hasKey(AIProviderKind kind) const;
  // A kind that needs a key has one, and an endpoint resolves (the custom
  // one when it is valid, else the default). The model name plays no part.
  bool isConfigured() const;
  // The endpoint field is empty, or its text is an address the factory takes.
  bool isBaseURLValid() const;

  // Stores the draft (white space and line breaks trimmed) as the current
  // kind's key; a blank draft does nothing (and `done` runs at once), and a
  // draft holding a control character (a line break, a tab) inside is not
  // stored: keyError is "prefs.ai.keyInvalid", the draft stays. On
  // success the draft empties, the key error clears and the test resets; on
  // failure keyError is "prefs.ai.keySaveFailed", "Saving API key failed" is
  // logged with the error's type and code, and the draft stays.
  void saveKey(Done done = {});
  // Removes the current kind's key. Success clears the key error and resets
  // the test; failure sets "prefs.ai.keySaveFailed" (not logged). The draft
  // stays.
  void removeKey(Done done = {});
  // Builds the provider of the current settings and sends "ping" with the
  // instruction to answer OK. The status is `testing` meanwhile, then `ok`
  // with the reply's first 20 characters (trimmed), or `failed` with the
  // rename window's text for the error ("prefs.ai.test.notConfigured" when no
  // provider can be built). A change of provider, model or endpoint, or a key
  // saved or removed meanwhile, makes the result land nowhere.
  void testConnection(Done done = {});

  // White space and line breaks trimmed; "https://" put in front of a
  // non-empty text without "://".
  static std::string normalizedURLText(std::string_view text);

  // Called on the main thread after every change of what the model shows.
  [[nodiscard]] Observation observe(std::function<void()> changed) {
    return observers_.add([changed = std::move(changed)](const bool&) { changed(); });
  }

 private:
  using Answer = std::function<void(AIServiceSettingsModel&)>;
  void spawn(std::function<Answer(std::stop_token)> work, Done done);
  void resetTest();
  void changed();

  std::shared_ptr<SettingsStore> settings_;
  std::shared_ptr<CredentialStore> credentials_;
  AIServiceFactory factory_;
  Options options_;
  std::string apiKeyDraft_;
  std::optional<std::string> keyError_;
  ConnectionStatus connectionStatus_ = ConnectionStatus::untested();
  std::map<AIProviderKind, bool> keys_;
  // Kinds whose key was saved or removed here: the first reading of the
  // keyring, when it answers later, does not overrule them.
  std::set<AIProviderKind> keysChangedHere_;
  // Counts the changes that make a running test's answer stale.
  std::uint64_t testGeneration_ = 0;
  Observers<bool> observers_;
  std::uint64_t nextWorkerID_ = 0;
  std::map<std::uint64_t, std::jthread> workers_;
  std::shared_ptr<AIServiceSettingsModel*> self_;
};

}  // namespace palvex
