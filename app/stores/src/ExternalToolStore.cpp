/*
 * Keeps the record of installed external tools, their current activity and the waiting callbacks,
 * while the slow manager calls run on worker threads. spawn() is the common path: work on a thread
 * returns a continuation, which is posted to the main thread and applied to the store if it still
 * exists, so workers never touch the members directly. Installs, removals and accepted path
 * changes end in a refresh, which locates the tools again and saves what differs. Choices live in
 * the settings, and the record carries a copy of the preferences. Polling compares fingerprints
 * and refreshes only on a difference.
 */
#include "palvex/stores/ExternalToolStore.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "palvex/extension/ApplicationCatalog.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

// The text shown for an install or removal that failed: the manager's own
// sentence for the failures it names, the error's text for the rest (file
// system, network).
std::string failureMessage(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const ExternalToolFailure*>(&error)) return failure->error().description();
  return error.what();
}

// Tells whether the member really changed, so that callers can save or notify only then.
template <typename Value>
bool assign(Value& member, Value value) {
  if (member == value) return false;
  member = std::move(value);
  return true;
}

// Takes the list by value: a callback may start another refresh, which changes the store's own
// waiter lists.
void runAll(std::vector<ExternalToolStore::Done> callbacks) {
  for (auto& callback : callbacks) {
    if (callback) callback();
  }
}

}  // namespace

// self_ holds a pointer to the store without owning it. Its weak copies in posted calls and timers
// tell whether the store still exists.
ExternalToolStore::ExternalToolStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher,
                                     std::shared_ptr<SettingsStore> settings,
                                     std::shared_ptr<const ExternalToolManager> manager, Options options)
    : manager_(std::move(manager)),
      file_(InstalledTools::fileName, container, std::move(publisher)),
      settings_(std::move(settings)),
      options_(std::move(options)),
      self_(std::make_shared<ExternalToolStore*>(this)) {
  // The defaults must be in place before askLibreOffice() below, which uses the locator and,
  // through spawn(), postToMain.
  if (!options_.libreOfficeLocator) options_.libreOfficeLocator = &ExternalToolManager::isLibreOfficeInstalled;
  if (!options_.applicationsChanged) options_.applicationsChanged = [] { ApplicationCatalog::shared().invalidate(); };
  if (!options_.postToMain) options_.postToMain = postToMainContext;
  if (!options_.scheduler) options_.scheduler = MainContextScheduler::shared();

  installed_ = file_.load(InstalledTools()).value;
  // The first answer only fills in the starting value, so it does not invalidate the application
  // catalog.
  askLibreOffice(false);
}

ExternalToolStore::~ExternalToolStore() {
  // Answers already queued find the store gone.
  self_.reset();
  // All workers are asked to stop before clear() joins them one after another, so they can wind
  // down at the same time. The destructor blocks until the last one has returned.
  for (auto& [id, worker] : workers_) worker.request_stop();
  workers_.clear();
}

// Runs the work on a new thread and returns the worker's id. If the work throws, the error is
// logged and an empty continuation is still posted, so that the finished worker leaves the map.
std::uint64_t ExternalToolStore::spawn(std::function<Continuation(std::stop_token)> work) {
  const std::uint64_t id = ++nextWorkerID_;
  std::jthread worker(
      [work = std::move(work), post = options_.postToMain, weak = std::weak_ptr(self_), id](std::stop_token stop) {
        Continuation then;
        try {
          then = work(stop);
        } catch (const std::exception& error) {
          Log::app().error("A tool manager call failed", error);
        } catch (...) {
          Log::app().error("A tool manager call failed");
        }
        try {
          post([weak, id, then = std::move(then)] {
            const auto self = weak.lock();
            if (!self) return;
            ExternalToolStore& store = **self;
            // The worker has handed over its answer and is ending.
            if (auto found = store.workers_.find(id); found != store.workers_.end()) {
              // The thread is joined at the end of this block, before the continuation runs.
              std::jthread ended = std::move(found->second);
              store.workers_.erase(found);
            }
            if (then) then(store);
          });
        } catch (...) {
          // Only a failed allocation gets here; the store keeps what it had.
        }
      });
  // The entry is added after the thread has started. This relies on postToMain queueing the answer
  // rather than running it at once, so that the answer finds the entry.
  workers_.emplace(id, std::move(worker));
  return id;
}

// Builds a separate map before a worker starts, so the thread never reads the settings itself.
std::map<std::string, std::string> ExternalToolStore::customPaths() const {
  // Keys naming no tool stay in the settings and are passed over here.
  std::map<std::string, std::string> paths;
  for (const auto& [key, path] : settings_->settings().toolCustomPaths) {
    if (externalToolIDFromRawValue(key)) paths.emplace(key, path);
  }
  return paths;
}

// No activity means idle, which is stored as a missing entry. Setting an equal activity, or
// clearing one that is not there, notifies nobody.
void ExternalToolStore::setActivity(ExternalToolID tool, std::optional<Activity> activity) {
  const auto found = activities_.find(tool);
  if (!activity) {
    if (found == activities_.end()) return;
    activities_.erase(found);
  } else if (found == activities_.end()) {
    activities_.emplace(tool, std::move(*activity));
  } else if (!assign(found->second, std::move(*activity))) {
    return;
  }
  changed();
}

// ---------------------------------------------------------------------------
// Refreshing

void ExternalToolStore::refresh(Done done) {
  if (isRefreshing_) {
    // The running round looked before this request: one more round follows.
    roundAgain_ = true;
    nextRoundWaiters_.push_back(std::move(done));
    return;
  }
  // Stays true across follow-up rounds and is cleared only when no further round was asked for.
  isRefreshing_ = true;
  roundWaiters_.push_back(std::move(done));
  changed();
  startRefreshRound();
}

// What one round found, filled on the worker and handed over as a whole.
struct ExternalToolStore::Findings {
  std::optional<FileURL> homebrew;
  std::set<std::string> presence;
  InstalledTools located;
};

void ExternalToolStore::startRefreshRound() {
  spawn([manager = manager_, paths = customPaths()](std::stop_token stop) -> Continuation {
    std::shared_ptr<Findings> found;
    try {
      // Filled under a separate pointer: if a later call throws, found stays null and no
      // half-finished result reaches the store.
      auto looked = std::make_shared<Findings>();
      looked->homebrew = manager->homebrewExecutable();
      looked->presence = manager->presenceFingerprint(paths);
      looked->located = manager->locateAll(paths, stop);
      found = std::move(looked);
    } catch (const CancellationError&) {
      return {};  // only the destructor stops a refresh
    } catch (const std::exception& error) {
      // Not expected of these calls; the round still ends, keeping what was there.
      Log::app().error("Looking for the tools failed", error);
    }
    return [found](ExternalToolStore& store) { store.endRefreshRound(found); };
  });
}

void ExternalToolStore::endRefreshRound(const std::shared_ptr<Findings>& found) {
  bool any = false;
  if (found) {
    any = assign(homebrew_, found->homebrew);
    presence_ = found->presence;

    InstalledTools candidate;
    candidate.schemaVersion = found->located.schemaVersion;
    candidate.tools = found->located.tools;
    // The preferences come from the settings and not from the manager's result, so a refresh also
    // brings the record's copy up to date.
    candidate.preferences = settings_->settings().toolPreferences;
    // The file is written only when the record differs from the one in memory.
    if (assign(installed_, std::move(candidate))) {
      file_.save(installed_);
      any = true;
    }
  }

  // The waiters of this round are taken out first, since the next round fills the same list.
  auto answered = std::exchange(roundWaiters_, {});
  // If B asks while A's round runs, A is answered now and B's waiter moves to the new round. A
  // request from C during that round waits for a third.
  if (std::exchange(roundAgain_, false)) {
    roundWaiters_ = std::exchange(nextRoundWaiters_, {});
    startRefreshRound();
  } else {
    isRefreshing_ = false;
    any = true;
  }
  if (any) changed();
  // Runs last, so the callbacks see the new record and the final refreshing state.
  runAll(std::move(answered));
}

// ---------------------------------------------------------------------------
// Installing

void ExternalToolStore::install(ExternalToolID tool) { startInstall(tool, InstallKind::download, {}); }

void ExternalToolStore::installWithHomebrew(ExternalToolID tool) { startInstall(tool, InstallKind::homebrew, {}); }

void ExternalToolStore::installPayload(ExternalToolID tool, std::string payloadName) {
  startInstall(tool, InstallKind::payload, std::move(payloadName));
}

void ExternalToolStore::startInstall(ExternalToolID tool, InstallKind kind, std::string payloadName) {
  // A tool has at most one install at a time, whatever its kind; a second request is dropped.
  if (installTasks_.contains(tool)) return;
  // The number tells this install from a later one of the same tool, so late reports and results
  // can be recognised.
  const std::uint64_t taskID = ++nextTaskID_;

  // Progress comes on the installing thread, often. At most one report waits
  // for the main thread at a time, and it carries the latest fraction.
  struct ProgressRelay {
    std::atomic<double> latest{0};
    std::atomic<bool> queued{false};
  };
  auto relay = std::make_shared<ProgressRelay>();
  ExternalToolManager::Progress progress = [relay, post = options_.postToMain, weak = std::weak_ptr(self_), tool,
                                            taskID](double fraction) {
    relay->latest = fraction;
    // An old value of true means a report is already waiting and will read the newer fraction. If
    // 0.1, 0.2 and 0.3 arrive before the main thread runs, one report shows 0.3.
    if (relay->queued.exchange(true)) return;
    try {
      post([relay, weak, tool, taskID] {
        // Cleared before the fraction is read, so a value stored after that read queues a report
        // of its own.
        relay->queued = false;
        const auto self = weak.lock();
        if (!self) return;
        ExternalToolStore& store = **self;
        // A report that arrives after its task has ended changes nothing.
        const auto task = store.installTasks_.find(tool);
        if (task == store.installTasks_.end() || task->second.id != taskID) return;
        store.setActivity(tool, Activity::installing(relay->latest.load()));
      });
    } catch (...) {
      // Without this, one failed post would silence all later reports of the install.
      relay->queued = false;
    }
  };

  const std::uint64_t worker = spawn([manager = manager_, tool, kind, payloadName = std::move(payloadName),
                                      progress = std::move(progress), taskID](std::stop_token stop) -> Continuation {
    std::optional<Activity> failure;
    try {
      switch (kind) {
        case InstallKind::download:
          manager->install(tool, progress, stop);
          // A tool is of no use without its required payloads (whisper's
          // built-in model): they come with it, each with its own progress.
          for (const ToolPayload& payload : manager->descriptor(tool).payloads) {
            // Asked again for each payload, so one that is already there is not fetched twice. A
            // payload without a URL is skipped as well.
            const auto missing = manager->missingPayloads(tool);
            if (!payload.url || std::find(missing.begin(), missing.end(), payload.name) == missing.end()) continue;
            progress(0.0);
            manager->installPayload(tool, payload.name, progress, stop);
          }
          break;
        case InstallKind::homebrew:
          manager->installWithHomebrew(tool, stop);
          break;
        case InstallKind::payload:
          manager->installPayload(tool, payloadName, progress, stop);
          break;
      }
    } catch (const CancellationError&) {
      // A cancelled install leaves no message.
    } catch (const std::exception& error) {
      failure = Activity::failed(failureMessage(error));
    } catch (...) {
      // Nothing we throw; the refresh that follows shows where the tool is.
      Log::app().error("Installing " + std::string(rawValue(tool)) + " failed");
    }
    // The failure is empty after success and after cancelling, which makes finishInstall() clear
    // the activity.
    return [tool, taskID, failure](ExternalToolStore& store) { store.finishInstall(tool, taskID, failure); };
  });
  // Keeps the worker's id so that cancelInstall() can reach the thread.
  installTasks_[tool] = InstallTask{taskID, worker, {}};
  // Homebrew installs show no fraction, because that manager call takes no progress callback.
  setActivity(tool, Activity::installing(kind == InstallKind::homebrew ? std::nullopt : std::optional<double>(0.0)));
}

void ExternalToolStore::finishInstall(ExternalToolID tool, std::uint64_t taskID, std::optional<Activity> failure) {
  const auto task = installTasks_.find(tool);
  if (task == installTasks_.end() || task->second.id != taskID) return;
  // The waiters are moved out before erase() destroys the task that owns them.
  auto waiters = std::move(task->second.waiters);
  // From here on the tool can be installed again, even while the refresh below is still running.
  installTasks_.erase(task);
  setActivity(tool, std::move(failure));
  // Waiters read the record of a refresh that looked after the install ended.
  refresh([this, tool, waiters = std::move(waiters)] {
    // Stays empty when the refresh has no record of the tool, so waiters of a failed or cancelled
    // install are answered too. They get a path if the tool is there all the same.
    std::optional<FileURL> executable;
    if (const auto record = installed_[tool]) executable = record->executable();
    for (const auto& answer : waiters) {
      if (answer) answer(executable);
    }
  });
}

// Joins an install that is already running, of whatever kind, instead of starting a second one.
void ExternalToolStore::installAndWait(ExternalToolID tool, InstallAnswer answer) {
  if (!installTasks_.contains(tool)) install(tool);
  installTasks_[tool].waiters.push_back(std::move(answer));
}

// Only asks the worker to stop. The task stays registered, and blocks a new install, until
// finishInstall() removes it.
void ExternalToolStore::cancelInstall(ExternalToolID tool) {
  const auto task = installTasks_.find(tool);
  if (task == installTasks_.end()) return;
  if (const auto worker = workers_.find(task->second.worker); worker != workers_.end()) worker->second.request_stop();
}

void ExternalToolStore::uninstall(ExternalToolID tool, Done done) {
  spawn([manager = manager_, tool, done = std::move(done)](std::stop_token) mutable -> Continuation {
    std::optional<Activity> failure;
    try {
      manager->uninstall(tool);
    } catch (const std::exception& error) {
      failure = Activity::failed(failureMessage(error));
    } catch (...) {
      Log::app().error("Removing " + std::string(rawValue(tool)) + " failed");
    }
    return [tool, failure, done = std::move(done)](ExternalToolStore& store) mutable {
      if (failure) store.setActivity(tool, std::move(failure));
      // Refreshes after a failure as well, so the record shows what is really left on disk.
      store.refresh(std::move(done));
    };
  });
}

// ---------------------------------------------------------------------------
// The user's choices

void ExternalToolStore::setCustomPath(std::optional<FileURL> executable, ExternalToolID tool, Done done) {
  // Takes the store as a parameter instead of capturing this, because one of its two uses runs
  // later from a continuation.
  auto apply = [tool](ExternalToolStore& store, std::optional<std::string> path, Done done) {
    store.settings_->update([&](AppSettings& settings) {
      const std::string key(rawValue(tool));
      if (path) {
        settings.toolCustomPaths[key] = *path;
      } else {
        settings.toolCustomPaths.erase(key);
      }
    });
    // Also a running install's activity; its next progress report sets it again.
    store.setActivity(tool, std::nullopt);
    store.refresh(std::move(done));
  };
  // Clearing a path needs no validation, so the settings change before this method returns.
  if (!executable) {
    apply(*this, std::nullopt, std::move(done));
    return;
  }
  spawn([manager = manager_, path = executable->path(), tool, apply,
         done = std::move(done)](std::stop_token) mutable -> Continuation {
    // The check runs on the worker, and the settings stay untouched until it has passed.
    auto refusal = manager->validateCustomExecutable(path);
    return [refusal = std::move(refusal), path = std::move(path), tool, apply,
            done = std::move(done)](ExternalToolStore& store) mutable {
      if (refusal) {
        store.setActivity(tool, Activity::failed(refusal->description()));
        // A refused path starts no refresh, so the callback is called directly.
        if (done) done();
        return;
      }
      apply(store, std::move(path), std::move(done));
    };
  });
}

void ExternalToolStore::setPreference(const ToolChoice& choice, ToolSlot slot) {
  settings_->update([&](AppSettings& settings) { settings.toolPreferences.setChoice(slot, choice); });
  // Copied from the settings after the update, so the record holds what was actually stored there.
  if (assign(installed_.preferences, settings_->settings().toolPreferences)) changed();
  // Written every time, so that the extension's copy follows the settings.
  file_.save(installed_);
}

ToolChoice ExternalToolStore::preference(ToolSlot slot) const {
  return settings_->settings().toolPreferences.choice(slot);
}

std::vector<ToolChoice> ExternalToolStore::choices(ToolSlot slot) const {
  std::vector<ToolChoice> offered;
  for (const ExternalToolID tool : candidates(slot)) {
    if (installed_[tool]) offered.push_back(ToolChoice::tool(tool));
  }
  // With none of the slot's candidates installed there is nothing to choose, and the list stays
  // empty. With tools A and B installed it reads automatic, A, B, system.
  if (offered.empty()) return offered;
  offered.insert(offered.begin(), ToolChoice::automatic());
  offered.push_back(ToolChoice::system());
  return offered;
}

std::optional<InstalledTool> ExternalToolStore::installation(ExternalToolID tool) const {
  const auto found = installed_.tools.find(tool);
  if (found == installed_.tools.end()) return std::nullopt;
  return found->second;
}

ExternalToolStore::Activity ExternalToolStore::activity(ExternalToolID tool) const {
  const auto found = activities_.find(tool);
  return found == activities_.end() ? Activity::idle() : found->second;
}

std::optional<std::string> ExternalToolStore::customPath(ExternalToolID tool) const {
  const auto& paths = settings_->settings().toolCustomPaths;
  const auto found = paths.find(std::string(rawValue(tool)));
  if (found == paths.end()) return std::nullopt;
  return found->second;
}

void ExternalToolStore::dismissFailure(ExternalToolID tool) {
  // Other activities, such as a running install, are left as they are.
  if (activity(tool).kind() == Activity::Kind::failed) setActivity(tool, std::nullopt);
}

// ---------------------------------------------------------------------------
// Polling

void ExternalToolStore::askLibreOffice(bool invalidateOnChange) {
  // Numbers the question; pollOnce() draws from the same counter. If question 4 is answered before
  // question 3, the applied number becomes 4 and the answer to 3 is ignored.
  const std::uint64_t asked = ++libreOfficeAsked_;
  spawn([locator = options_.libreOfficeLocator, asked, invalidateOnChange](std::stop_token) -> Continuation {
    const bool installed = locator();
    return [installed, asked, invalidateOnChange](ExternalToolStore& store) {
      // An older question answered late says nothing new.
      if (asked < store.libreOfficeApplied_) return;
      store.libreOfficeApplied_ = asked;
      if (!assign(store.hasLibreOffice_, installed)) return;
      if (invalidateOnChange) store.options_.applicationsChanged();
      store.changed();
    };
  });
}

void ExternalToolStore::pollOnce(Done done) {
  const std::uint64_t asked = ++libreOfficeAsked_;
  spawn([manager = manager_, locator = options_.libreOfficeLocator, paths = customPaths(), asked,
         done = std::move(done)](std::stop_token) mutable -> Continuation {
    const bool office = locator();
    auto presence = manager->presenceFingerprint(paths);
    return [office, presence = std::move(presence), asked, done = std::move(done)](ExternalToolStore& store) mutable {
      // Only the LibreOffice answer can be outdated here; the fingerprint below is compared in
      // either case.
      if (asked >= store.libreOfficeApplied_) {
        store.libreOfficeApplied_ = asked;
        if (assign(store.hasLibreOffice_, office)) {
          store.options_.applicationsChanged();
          store.changed();
        }
      }
      // The refresh takes and keeps a fingerprint of its own.
      if (!store.presence_ || *store.presence_ != presence) {
        // The callback goes along with the refresh, so the next poll is not scheduled until the
        // refresh has ended. Before the first successful round there is no fingerprint, and a poll
        // always refreshes.
        store.refresh(std::move(done));
      } else if (done) {
        done();
      }
    };
  });
}

// State of one watcher, shared by its Observation, its timer and a running poll.
struct ExternalToolStore::Watch {
  std::chrono::milliseconds interval{};
  bool ended = false;
  ScheduledCall next;
};

Observation ExternalToolStore::watchForChanges(std::chrono::milliseconds interval) {
  auto watch = std::make_shared<Watch>();
  watch->interval = interval;
  scheduleNextPoll(watch);
  // This closure keeps the watch alive, as the timer and the poll hold it only weakly.
  return Observation([watch] {
    // The flag covers a poll that is already running, and the cancel below covers a timer that is
    // still waiting.
    watch->ended = true;
    watch->next.cancel();
  });
}

// Schedules a single poll, whose callback schedules the next. Polls of one watch therefore never
// overlap, and the interval counts from the end of the one before.
void ExternalToolStore::scheduleNextPoll(const std::shared_ptr<Watch>& watch) {
  // The timer and a running poll hold the watch and the store weakly: dropping
  // either ends the polling.
  watch->next =
      options_.scheduler->schedule(watch->interval, [weak = std::weak_ptr(self_), weakWatch = std::weak_ptr(watch)] {
        const auto self = weak.lock();
        const auto watch = weakWatch.lock();
        if (!self || !watch || watch->ended) return;
        (*self)->pollOnce([weak, weakWatch] {
          // Locked again, because the store or the watch may have gone while the poll was running.
          const auto store = weak.lock();
          const auto watch = weakWatch.lock();
          if (store && watch && !watch->ended) (*store)->scheduleNextPoll(watch);
        });
      });
}

}  // namespace palvex
