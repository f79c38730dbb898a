/*
 * Holds the state behind the AI service settings: the chosen provider, model and address, which
 * kinds have a key, and the outcome of the last connection test. Choices are written straight to
 * the settings store, while key access and tests run on worker threads. A worker returns a closure
 * that is posted to the main context and applied to the model there, so workers never touch the
 * model's fields. A weak self pointer discards answers that outlive the model, and a generation
 * counter discards results of outdated tests.
 */
#include "palvex/stores/ai/AIServiceSettingsModel.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/services/ai/AIError.hpp"
#include "palvex/services/ai/CurlAIHTTPClient.hpp"
#include "palvex/services/ai/UserFacingError.hpp"
#include "palvex/stores/ai/AIProviderKindProperties.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

constexpr std::size_t kReplyCharacters = 20;

// The key read for every kind, on a worker.
std::map<AIProviderKind, bool> readKeys(const CredentialStore& credentials) {
  std::map<AIProviderKind, bool> keys;
  for (const AIProviderKind kind : kAllAIProviderKinds) {
    bool present = false;
    // The try sits inside the loop, so one kind that cannot be read does not hide the keys of the
    // others.
    try {
      present = !credentials.string(AIServiceFactory::credentialAccount(kind)).value_or("").empty();
    } catch (const std::exception&) {
      // unreadable counts as absent
    }
    keys[kind] = present;
  }
  return keys;
}

}  // namespace

// The default factory is built from the member credentials_, as the parameter has been moved from
// by then, so credentials_ must be declared before factory_. self_ stores the address of this
// object, which therefore must not change.
AIServiceSettingsModel::AIServiceSettingsModel(std::shared_ptr<SettingsStore> settings,
                                               std::shared_ptr<CredentialStore> credentials,
                                               std::optional<AIServiceFactory> factory, Options options)
    : settings_(std::move(settings)),
      credentials_(std::move(credentials)),
      factory_(factory ? std::move(*factory) : AIServiceFactory(credentials_, std::make_shared<CurlAIHTTPClient>())),
      options_(std::move(options)),
      self_(std::make_shared<AIServiceSettingsModel*>(this)) {
  // Has to be settled before the first spawn, which copies it into the worker.
  if (!options_.postToMain) options_.postToMain = postToMainContext;
  spawn(
      [credentials = credentials_](std::stop_token) -> Answer {
        auto keys = readKeys(*credentials);
        return [keys = std::move(keys)](AIServiceSettingsModel& model) {
          for (const auto& [kind, present] : keys) {
            // A key may have been saved or removed while this first read was running.
            // keysChangedHere_ marks those kinds, and their newer value wins over what the worker
            // saw.
            if (!model.keysChangedHere_.contains(kind)) model.keys_[kind] = present;
          }
          model.changed();
        };
      },
      {});
}

AIServiceSettingsModel::~AIServiceSettingsModel() {
  // Reset first, so that closures already posted find the weak pointer expired. All workers are
  // then asked to stop before the map is cleared, because clearing joins them one after another
  // and each would otherwise get its stop request only when its turn came.
  self_.reset();
  for (auto& [id, worker] : workers_) worker.request_stop();
  workers_.clear();
}

AIProviderKind AIServiceSettingsModel::provider() const { return settings_->settings().aiProvider; }

// The draft and the key error belong to the provider selected before. If the draft stayed, saveKey
// would store it under the new kind, since it files the key under the current provider.
void AIServiceSettingsModel::setProvider(AIProviderKind kind) {
  settings_->update([&](AppSettings& settings) { settings.aiProvider = kind; });
  apiKeyDraft_.clear();
  keyError_.reset();
  resetTest();
  changed();
}

const std::string& AIServiceSettingsModel::model() const { return settings_->settings().aiModel; }

void AIServiceSettingsModel::setModel(std::string_view text) {
  const std::string model(withoutSpacesAndTabs(text));
  settings_->update([&](AppSettings& settings) { settings.aiModel = model; });
  resetTest();
  changed();
}

// Empty means that the current kind has no custom address. The default is not filled in here;
// AIServiceFactory::baseURL does that.
std::string AIServiceSettingsModel::baseURL() const {
  const auto& urls = settings_->settings().aiBaseURLs;
  const auto found = urls.find(std::string(rawValue(provider())));
  return found == urls.end() ? std::string() : found->second;
}

// Empty text removes the entry, which puts the kind back on its default address if it has one.
// Text that is no valid address is stored all the same, and isBaseURLValid then reports it.
void AIServiceSettingsModel::setBaseURL(std::string_view text) {
  const std::string normalized = normalizedURLText(text);
  const std::string key(rawValue(provider()));
  settings_->update([&](AppSettings& settings) {
    if (normalized.empty()) {
      settings.aiBaseURLs.erase(key);
    } else {
      settings.aiBaseURLs[key] = normalized;
    }
  });
  resetTest();
  changed();
}

void AIServiceSettingsModel::setAPIKeyDraft(std::string text) {
  if (apiKeyDraft_ == text) return;
  apiKeyDraft_ = std::move(text);
  changed();
}

// Also false for a kind whose key has not been read yet, so just after construction no kind seems
// to have a key until the first worker's answer is applied.
bool AIServiceSettingsModel::hasKey(AIProviderKind kind) const {
  const auto found = keys_.find(kind);
  return found != keys_.end() && found->second;
}

bool AIServiceSettingsModel::isConfigured() const {
  const AIProviderKind kind = provider();
  if (AIProviderKinds::requiresAPIKey(kind) && !hasKey(kind)) return false;
  return AIServiceFactory::baseURL(kind, settings_->settings()).has_value();
}

bool AIServiceSettingsModel::isBaseURLValid() const {
  const std::string text = baseURL();
  return text.empty() || AIServiceFactory::normalizedBaseURL(text).has_value();
}

// With an empty or refused draft, done runs before this returns. Otherwise it runs on the main
// context, after the worker's answer has been applied.
void AIServiceSettingsModel::saveKey(Done done) {
  std::string key = trimmed(apiKeyDraft_);
  if (key.empty()) {
    if (done) done();
    return;
  }
  // A key travels in a request header, where a line break would end the
  // header and start one of the key's choosing: such a key is never stored.
  if (std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    keyError_ = L10n::string("prefs.ai.keyInvalid");
    changed();
    if (done) done();
    return;
  }
  // Fixed before the worker starts, so that switching the provider meanwhile does not change which
  // kind the key is stored and flagged under.
  const AIProviderKind kind = provider();
  spawn(
      [credentials = credentials_, kind, key = std::move(key)](std::stop_token) -> Answer {
        try {
          credentials->setString(key, AIServiceFactory::credentialAccount(kind));
        } catch (const std::exception& error) {
          Log::ai().error("Saving API key failed", error);
          // The draft is left alone on failure, so the user can try again without retyping the
          // key.
          return [](AIServiceSettingsModel& model) {
            model.keyError_ = L10n::string("prefs.ai.keySaveFailed");
            model.changed();
          };
        }
        return [kind](AIServiceSettingsModel& model) {
          model.keys_[kind] = true;
          model.keysChangedHere_.insert(kind);
          model.apiKeyDraft_.clear();
          model.keyError_.reset();
          model.resetTest();
          model.changed();
        };
      },
      std::move(done));
}

void AIServiceSettingsModel::removeKey(Done done) {
  const AIProviderKind kind = provider();
  spawn(
      [credentials = credentials_, kind](std::stop_token) -> Answer {
        try {
          credentials->setString(std::nullopt, AIServiceFactory::credentialAccount(kind));
        } catch (const std::exception&) {
          return [](AIServiceSettingsModel& model) {
            model.keyError_ = L10n::string("prefs.ai.keySaveFailed");
            model.changed();
          };
        }
        // The flag turns false only once the store has accepted the removal. After a failure the
        // kind still counts as having its key.
        return [kind](AIServiceSettingsModel& model) {
          model.keys_[kind] = false;
          model.keysChangedHere_.insert(kind);
          model.keyError_.reset();
          model.resetTest();
          model.changed();
        };
      },
      std::move(done));
}

void AIServiceSettingsModel::testConnection(Done done) {
  connectionStatus_ = ConnectionStatus::testing();
  // Compared again when the answer arrives. If this test carries 5 and another test or a settings
  // change raises the counter to 6, the older answer is dropped.
  const std::uint64_t generation = ++testGeneration_;
  changed();
  spawn(
      [factory = factory_, settings = settings_->settings(), generation](std::stop_token stop) -> Answer {
        ConnectionStatus status = ConnectionStatus::untested();
        // The provider is built here: it reads the key from the store.
        const auto provider = factory.makeProvider(settings);
        if (!provider) {
          status = ConnectionStatus::failed(L10n::string("prefs.ai.test.notConfigured"));
        } else {
          AIRequest request;
          request.systemPrompt = "Reply with the single word OK.";
          request.userText = "ping";
          request.maxTokens = 16;
          request.temperature = 0;
          try {
            const AIResponse response = provider->complete(request, stop);
            status = ConnectionStatus::ok(prefixGraphemes(trimmed(response.text), kReplyCharacters));
          } catch (const CancellationError&) {
            // An empty answer leaves the status untouched, but done is still called if the model
            // is alive.
            return {};
          } catch (...) {
            // userFacing returns an exception pointer, and rethrowing it is the way to get at its
            // text. The last catch covers types not derived from std::exception.
            try {
              std::rethrow_exception(userFacing(std::current_exception()));
            } catch (const std::exception& error) {
              status = ConnectionStatus::failed(error.what());
            } catch (...) {
              status = ConnectionStatus::failed(L10n::string("prefs.ai.test.failed"));
            }
          }
        }
        return [status = std::move(status), generation](AIServiceSettingsModel& model) {
          if (model.testGeneration_ != generation) return;
          model.connectionStatus_ = status;
          model.changed();
        };
      },
      std::move(done));
}

std::string AIServiceSettingsModel::normalizedURLText(std::string_view text) {
  std::string result = trimmed(text);
  if (!result.empty() && result.find("://") == std::string::npos) result = "https://" + result;
  return result;
}

// Runs the work on its own thread and posts the answer back. workers_ owns the thread until the
// posted closure removes it, so the destructor can stop and join whatever still runs. Call this on
// the thread that runs the posted closures, since the map and the id counter have no lock.
void AIServiceSettingsModel::spawn(std::function<Answer(std::stop_token)> work, Done done) {
  const std::uint64_t id = ++nextWorkerID_;
  std::jthread worker([work = std::move(work), done = std::move(done), post = options_.postToMain,
                       weak = std::weak_ptr(self_), id](std::stop_token stop) mutable {
    Answer answer;
    // An exception leaving a thread function would end the program. Caught here, it leaves the
    // answer empty and done is still posted.
    try {
      answer = work(stop);
    } catch (const std::exception& error) {
      Log::ai().error("An AI settings task failed", error);
    } catch (...) {
      Log::ai().error("An AI settings task failed");
    }
    try {
      post([weak, id, answer = std::move(answer), done = std::move(done)] {
        // The lock keeps only the stored pointer alive, not the model. The destructor must
        // therefore run on the same thread as these closures. Once the model is gone, neither the
        // answer nor done is run.
        const auto self = weak.lock();
        if (!self) return;
        AIServiceSettingsModel& model = **self;
        // The worker has handed over its answer and is ending.
        if (auto found = model.workers_.find(id); found != model.workers_.end()) {
          // Leaving this block joins the thread, before the answer is applied. The closure must
          // therefore not run on the worker itself, which cannot join itself.
          std::jthread ended = std::move(found->second);
          model.workers_.erase(found);
        }
        if (answer) answer(model);
        if (done) done();
      });
    } catch (...) {
      // Only a failed allocation gets here; the model keeps what it had.
    }
  });
  // The worker may have posted its answer already, but the closure runs on this thread after spawn
  // has returned, so it finds the entry.
  workers_.emplace(id, std::move(worker));
}

// Raising the generation makes the answer of a running test stale, so a result for the old
// settings cannot replace the untested status.
void AIServiceSettingsModel::resetTest() {
  ++testGeneration_;
  connectionStatus_ = ConnectionStatus::untested();
}

void AIServiceSettingsModel::changed() { observers_.notify(true); }

}  // namespace palvex
