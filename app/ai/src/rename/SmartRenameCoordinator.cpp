/*
 * Carries one rename request from a worker through settings, provider, consent and service to a
 * plain list of names. suggest() drives the run and reaches the settings store through onMain(),
 * which posts a task to the main thread and sleeps until it answers or a stop arrives. The order
 * matters: the provider is built before the question, which shows its name, and consent is
 * recorded before the service starts. Service errors leave through userFacing(), while
 * cancellation passes unchanged.
 */
#include "palvex/ai/rename/SmartRenameCoordinator.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "palvex/ai/content/AIContentExtractor.hpp"
#include "palvex/ai/rename/SmartRenameService.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/ai/SmartRenameError.hpp"
#include "palvex/services/ai/SmartRenameHook.hpp"
#include "palvex/services/ai/UserFacingError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

// Runs `work` on the main thread and waits for its answer; gives up with
// CancellationError once `stop` is requested. The answer is none when the
// settings store is gone.
template <class T>
std::optional<T> onMain(const SmartRenameCoordinator::PostToMain& post, const std::weak_ptr<SettingsStore>& store,
                        std::function<T(SettingsStore&)> work, const std::stop_token& stop) {
  // Shared by the waiting worker and the posted task. After a stop the worker leaves first, and
  // the task still needs somewhere to write its answer, so neither side may keep this on its
  // stack.
  struct Call {
    std::mutex mutex;
    std::condition_variable_any answered;
    bool done = false;
    std::optional<T> answer;
    std::exception_ptr error;
  };
  auto call = std::make_shared<Call>();
  post([call, store, work = std::move(work)] {
    std::optional<T> answer;
    std::exception_ptr error;
    try {
      // The lock keeps the store alive while the work runs.
      if (const auto settings = store.lock()) answer = work(*settings);
    } catch (...) {
      // Carried over to the worker; escaping here, it would unwind into the main loop and leave
      // the worker waiting until a stop.
      error = std::current_exception();
    }
    std::lock_guard lock(call->mutex);
    call->answer = std::move(answer);
    call->error = error;
    call->done = true;
    call->answered.notify_all();
  });
  std::unique_lock lock(call->mutex);
  call->answered.wait(lock, stop, [&] { return call->done; });
  // Tests the answer, not the stop: an answer that arrived together with a stop is still returned.
  if (!call->done) throw CancellationError();
  if (call->error) std::rethrow_exception(call->error);
  return std::move(call->answer);
}

}  // namespace

SmartRenameCoordinator::SmartRenameCoordinator(std::weak_ptr<SettingsStore> settings,
                                               std::shared_ptr<HostPanels> panels, MakeProvider makeProvider,
                                               PayloadLimits limits, PostToMain postToMain)
    : settings_(std::move(settings)),
      panels_(std::move(panels)),
      makeProvider_(std::move(makeProvider)),
      limits_(limits),
      postToMain_(std::move(postToMain)) {}

void SmartRenameCoordinator::install() {
  // The coordinator must already be owned by a shared_ptr; otherwise the weak pointer is empty and
  // each call of the hook throws notConfigured.
  SmartRenameHook::set([self = weak_from_this()](const std::vector<FileURL>& urls, const std::string& requirement,
                                                 std::stop_token stop) -> std::vector<std::string> {
    // Held until suggest() returns, so the coordinator outlives a run already under way.
    const auto coordinator = self.lock();
    if (!coordinator) throw SmartRenameError::notConfigured();
    return coordinator->suggest(urls, requirement, std::move(stop));
  });
}

std::vector<std::string> SmartRenameCoordinator::suggest(const std::vector<FileURL>& urls,
                                                         const std::string& requirement, std::stop_token stop) {
  checkCancellation(stop);
  // A copy of the settings, read on this worker from here on without going back to the main
  // thread.
  const std::optional<AppSettings> settings = onMain<AppSettings>(
      postToMain_, settings_, [](SettingsStore& store) { return store.settings(); }, stop);
  if (!settings) throw SmartRenameError::notConfigured();
  const std::shared_ptr<const AIProvider> provider = makeProvider_ ? makeProvider_(*settings) : nullptr;
  if (!provider) throw SmartRenameError::notConfigured();
  checkCancellation(stop);

  if (!settings->hasAcknowledgedAIPrivacyNotice) {
    const bool accepted = panels_ && panels_->confirm(L10n::string("ai.privacy.title"),
                                                      L10n::format("ai.privacy.message %@", provider->displayName()),
                                                      L10n::string("ai.privacy.confirm"), false, stop);
    // Tested before the answer, so a stop during the question ends as cancellation and not as a
    // refusal.
    checkCancellation(stop);
    if (!accepted) throw SmartRenameError::privacyDeclined();
    // Kept before any file is read or sent. A failed save is the store's to
    // report; the flag then stays set in memory for this run.
    onMain<bool>(
        postToMain_, settings_,
        [](SettingsStore& store) {
          store.update([](AppSettings& value) { value.hasAcknowledgedAIPrivacyNotice = true; });
          return true;
        },
        stop);
  }

  Log::ai().info("Smart rename: " + std::to_string(urls.size()) + " file(s) via " + provider->displayName());
  const SmartRenameService service(provider, AIContentExtractor(limits_), limits_);
  std::vector<SmartRenameSuggestion> suggestions;
  try {
    suggestions = service.suggest(urls, requirement, preferredLanguageCode(), stop);
  } catch (const CancellationError&) {
    // CancellationError is a std::exception too, so it is caught first; the handler below would
    // log it as a failure.
    throw;
  } catch (const std::exception& error) {
    Log::ai().error("Smart rename failed", error);
    std::rethrow_exception(userFacing(std::current_exception()));
  }
  // Counted for the log only: the returned names no longer tell which ones are fallbacks.
  std::size_t fallbacks = 0;
  std::vector<std::string> names;
  names.reserve(suggestions.size());
  for (SmartRenameSuggestion& suggestion : suggestions) {
    if (suggestion.isFallback) ++fallbacks;
    names.push_back(std::move(suggestion.baseName));
  }
  Log::ai().info("Smart rename: " + std::to_string(names.size()) + " suggestion(s), " + std::to_string(fallbacks) +
                 " fallback(s)");
  return names;
}

// The namespace must be spelled out: the bare name would find this member and recurse.
std::exception_ptr SmartRenameCoordinator::userFacing(std::exception_ptr error) { return palvex::userFacing(error); }

std::string SmartRenameCoordinator::languageTag(std::string_view localeName) {
  // "language[_territory][.codeset][@modifier]"
  std::string_view name = localeName;
  if (const auto at = name.find('@'); at != std::string_view::npos) name = name.substr(0, at);
  if (const auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  // Tested after the cuts, so "C.UTF-8" and a bare ".UTF-8" also give "en".
  if (name.empty() || name == "C" || name == "POSIX") return "en";
  std::string tag(name);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

std::string SmartRenameCoordinator::preferredLanguageCode() {
  const auto variable = [](const char* name) -> std::string_view {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
  };
  std::string_view language = variable("LANGUAGE");
  // "de:fr" gives "de". Without a colon the whole value stays, and ":fr" leaves nothing, so the
  // locale variables below decide.
  language = language.substr(0, language.find(':'));
  if (!language.empty()) return languageTag(language);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // The first variable with a value decides, even when it names no language: LC_ALL=C with
    // LANG=fr_FR gives "en".
    if (const std::string_view value = variable(name); !value.empty()) return languageTag(value);
  }
  return "en";
}

}  // namespace palvex
