#pragma once

// The application's picture of the outside command-line tools: where each one
// was found (the installed-tools set, also written as "tools.json" for the
// file-manager extension and for every request), what is being installed or
// failed to install, whether Homebrew's "brew" is there and whether the office
// suite is installed. The store is the only writer of "tools.json".
//
// Threads. The store lives on the main thread and every member function is for
// the main thread. The tool manager's calls block (a version probe may take
// seconds, an install minutes), so each one runs on a worker thread of its own
// and its answer is posted back to the main thread; the operations that wait
// for the manager take a completion callback, which runs on the main thread.
// Other operations run meanwhile. Workers hold nothing of the store: posted
// answers find it gone and do nothing once it was destroyed.
//
// Refreshing. One refresh runs at a time. A refresh asked for while one runs
// is not dropped: the running one goes round once more when it ends, and the
// callers who asked meanwhile are answered by that later round, so whoever
// asks for a refresh (or waits for an install) reads what the disk holds after
// their request, never an older answer.
//
// Installing. At most one install task runs per tool, whichever kind it is
// (download, Homebrew, payload); a second request for the tool is ignored, and
// installAndWait joins the running task. When a task ends its entry goes and a
// refresh runs; the tool's activity tells how it went.
//
// "tools.json" is written by a refresh whose result differs from the set held
// now, and by every setPreference; never at construction.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/stores/ConfigurationFile.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class ExternalToolStore {
 public:
  // What is happening to one tool. Idle is never stored: it is what a tool
  // without an entry reports.
  class Activity {
   public:
    enum class Kind { installing, failed, idle };

    // An install runs; `progress` is the last fraction reported (0 to 1), none
    // for an install that reports no progress (Homebrew).
    static Activity installing(std::optional<double> progress) { return Activity(Kind::installing, progress, {}); }
    // The last install, removal or executable choice failed with `message`.
    static Activity failed(std::string message) { return Activity(Kind::failed, std::nullopt, std::move(message)); }
    static Activity idle() { return Activity(Kind::idle, std::nullopt, {}); }

    Kind kind() const { return kind_; }
    const std::optional<double>& progress() const { return progress_; }
    const std::string& message() const { return message_; }

    bool operator==(const Activity&) const = default;

   private:
    Activity(Kind kind, std::optional<double> progress, std::string message)
        : kind_(kind), progress_(progress), message_(std::move(message)) {}
    Kind kind_;
    std::optional<double> progress_;
    std::string message_;
  };

  using PostToMain = std::function<void(std::function<void()>)>;
  using Done = std::function<void()>;
  // The executable of a finished install, or none.
  using InstallAnswer = std::function<void(std::optional<FileURL>)>;

  struct Options {
    // Whether the office suite is installed; called on worker threads.
    // Default: ExternalToolManager::isLibreOfficeInstalled.
    std::function<bool()> libreOfficeLocator;
    // Empties the cache of actions whose applications are missing; called on
    // the main thread when the office suite comes or goes. Default: the
    // shared application catalogue's invalidate().
    std::function<void()> applicationsChanged;
    // How answers reach the main thread. Default: postToMainContext.
    PostToMain postToMain;
    // The timers of watchForChanges. Default: MainContextScheduler::shared().
    std::shared_ptr<Scheduler> scheduler;
  };

  // Loads "tools.json" from the container's "config" folder (the empty set when
  // it is missing or corrupt) and asks the locator once, on a worker; writes
  // nothing.
  ExternalToolStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher,
                    std::shared_ptr<SettingsStore> settings, std::shared_ptr<const ExternalToolManager> manager,
                    Options options = {});
  // Asks every worker to stop and waits for it: running probes and downloads
  // end at their next stop check. Answers still queued for the main thread
  // then do nothing, and no completion callback is called.
  ~ExternalToolStore();
  ExternalToolStore(const ExternalToolStore&) = delete;
  ExternalToolStore& operator=(const ExternalToolStore&) = delete;

  const InstalledTools& installed() const { return installed_; }
  const std::map<ExternalToolID, Activity>& activities() const { return activities_; }
  bool isRefreshing() const { return isRefreshing_; }
  const std::optional<FileURL>& homebrew() const { return homebrew_; }
  bool hasLibreOffice() const { return hasLibreOffice_; }
  const ExternalToolManager& manager() const { return *manager_; }
  // Whether an install task of the tool runs.
  bool isInstalling(ExternalToolID tool) const { return installTasks_.contains(tool); }

  // Called after any of the values above changed (never for a value assigned
  // equal to the one it replaces).
  [[nodiscard]] Observation observe(Observers<ExternalToolStore>::Callback callback) {
    return observers_.add(std::move(callback));
  }

  // Looks for every tool again: the Homebrew executable, the presence
  // fingerprint and each tool's location with the chosen paths of this
  // moment; takes the result with the slot choices of the settings as the
  // installed set, and writes "tools.json" when that differs from before.
  // `done` runs once a refresh begun after this call has been applied.
  void refresh(Done done = {});

  // Starts the tool's download install (followed by the download of each
  // required payload it lacks), Homebrew install or payload download,
  // unless an install task of the tool runs (then nothing changes).
  void install(ExternalToolID tool);
  void installWithHomebrew(ExternalToolID tool);
  void installPayload(ExternalToolID tool, std::string payloadName);
  // Starts the download install unless a task of the tool runs, waits for the
  // tool's task, then for a refresh begun after it ended, and answers with the
  // executable of the tool's complete record (none when the tool is missing
  // or lacks a payload file; the reason is then in its activity).
  void installAndWait(ExternalToolID tool, InstallAnswer answer);
  // Asks the tool's running install to stop; it then ends without an activity
  // or a message. Nothing happens when none runs.
  void cancelInstall(ExternalToolID tool);
  // Removes the tool's own install; a refusal or failure becomes its failed
  // activity. Refreshes either way; `done` runs after that refresh.
  void uninstall(ExternalToolID tool, Done done = {});
  // Sets (a file) or clears (none) the executable chosen for the tool. A file
  // that is not executable or whose path is not UTF-8 becomes the tool's
  // failed activity and leaves the settings untouched; otherwise the settings
  // change, the tool's activity goes and a refresh runs. `done` runs at the end
  // either way.
  void setCustomPath(std::optional<FileURL> executable, ExternalToolID tool, Done done = {});
  // Stores the slot's choice in the settings (automatic removes it), copies
  // the settings' choices into the installed set and writes "tools.json".
  void setPreference(const ToolChoice& choice, ToolSlot slot);

  // The settings' choice for the slot; automatic when it has none.
  ToolChoice preference(ToolSlot slot) const;
  // What the slot may be set to: empty when none of its candidates is present
  // and complete; else automatic, those candidates in preference order, system.
  std::vector<ToolChoice> choices(ToolSlot slot) const;
  // The tool's record, complete or not.
  std::optional<InstalledTool> installation(ExternalToolID tool) const;
  Activity activity(ExternalToolID tool) const;
  // The path chosen for the tool, as the settings store it.
  std::optional<std::string> customPath(ExternalToolID tool) const;
  // Forgets the tool's failure; any other activity stays.
  void dismissFailure(ExternalToolID tool);

  // Polls every `interval` (the next wait starts when a poll has ended) until
  // the returned observation is dropped or reset.
  [[nodiscard]] Observation watchForChanges(std::chrono::milliseconds interval);
  // Asks whether the office suite is installed (a change empties the
  // application cache) and for the presence fingerprint; refreshes when no
  // refresh has taken a fingerprint yet or it differs. Runs no tool. `done`
  // runs when the poll, and a refresh it started, have ended.
  void pollOnce(Done done = {});

 private:
  struct InstallTask {
    std::uint64_t id = 0;
    std::uint64_t worker = 0;
    std::vector<InstallAnswer> waiters;
  };
  enum class InstallKind { download, homebrew, payload };
  // What a worker hands back to the main thread.
  using Continuation = std::function<void(ExternalToolStore&)>;

  // Runs `work` on a new worker thread and the continuation it returns on the
  // main thread, if the store still exists then; the worker's identifier.
  std::uint64_t spawn(std::function<Continuation(std::stop_token)> work);
  void startInstall(ExternalToolID tool, InstallKind kind, std::string payloadName);
  void finishInstall(ExternalToolID tool, std::uint64_t taskID, std::optional<Activity> failure);
  void startRefreshRound();
  // Applies what a round found (nothing when it failed), then either starts
  // the round asked for meanwhile or ends refreshing; answers the round's
  // callers last.
  struct Findings;
  void endRefreshRound(const std::shared_ptr<Findings>& found);
  void askLibreOffice(bool invalidateOnChange);
  struct Watch;
  void scheduleNextPoll(const std::shared_ptr<Watch>& watch);

  std::map<std::string, std::string> customPaths() const;
  void setActivity(ExternalToolID tool, std::optional<Activity> activity);
  void changed() const { observers_.notify(*this); }

  InstalledTools installed_;
  std::map<ExternalToolID, Activity> activities_;
  bool isRefreshing_ = false;
  std::optional<FileURL> homebrew_;
  bool hasLibreOffice_ = false;

  std::shared_ptr<const ExternalToolManager> manager_;
  ConfigurationFile<InstalledTools> file_;
  std::shared_ptr<SettingsStore> settings_;
  Options options_;

  std::map<ExternalToolID, InstallTask> installTasks_;
  std::uint64_t nextTaskID_ = 0;
  std::optional<std::set<std::string>> presence_;

  // Callers of refresh answered when the running round ends, and those who
  // asked during it (answered by the round after).
  std::vector<Done> roundWaiters_;
  std::vector<Done> nextRoundWaiters_;
  bool roundAgain_ = false;

  // Locator answers apply in the order they were asked for.
  std::uint64_t libreOfficeAsked_ = 0;
  std::uint64_t libreOfficeApplied_ = 0;

  std::map<std::uint64_t, std::jthread> workers_;
  std::uint64_t nextWorkerID_ = 0;
  mutable Observers<ExternalToolStore> observers_;
  // Held weakly by posted answers.
  std::shared_ptr<ExternalToolStore*> self_;
};

}  // namespace palvex
