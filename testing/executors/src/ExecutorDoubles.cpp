/*
 * Stands in for the user and the desktop while an executor runs: calls are written down as text
 * lines or values, and prompts are answered from what the test set beforehand.
 * TestContext::context() wires the doubles into an ExecutionContext, the executor calls them
 * through it, and the test then reads the records through its own pointers. Answers and switches
 * are plain fields read without a lock, so they have to be set before the request starts. Most
 * records are guarded by a mutex and handed out as copies.
 */
#include "palvex/testing/ExecutorDoubles.hpp"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace palvex::testing {

// The question is recorded before onAsk runs, so the callback already finds it in `asked`. An
// answer is used up once given: with a script of one, the second conflict gets cancel.
ConflictAnswer ScriptedConflictPrompt::decide(const FileURL& destination, std::int64_t remaining, std::stop_token) {
  asked.push_back(destination.lastPathComponent() + " " + std::to_string(remaining));
  if (onAsk) onAsk(destination);
  if (answers_.empty()) return {ConflictDecision::cancel, false};
  ConflictAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

// Takes the mutex itself, and std::mutex cannot be locked twice by one thread. Callers therefore
// must not hold it, which is why presentInfo, presentResult and offerUndo call this before their
// own lock.
void ScriptedPanels::note(std::string line) {
  std::lock_guard lock(mutex_);
  asked_.push_back(std::move(line));
}

// Returns a copy made under the lock, so the caller can go through it while more prompts arrive.
std::vector<std::string> ScriptedPanels::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

std::vector<FileInfo> ScriptedPanels::infos() const {
  std::lock_guard lock(mutex_);
  return infos_;
}

std::vector<ScriptedPanels::Result> ScriptedPanels::results() const {
  std::lock_guard lock(mutex_);
  return results_;
}

std::vector<ScriptedPanels::UndoOffer> ScriptedPanels::undoOffers() const {
  std::lock_guard lock(mutex_);
  return undoOffers_;
}

// The answer is not used up, so repeated prompts get the same one until the test changes it. The
// other prompts of this class work the same way.
std::optional<FileURL> ScriptedPanels::chooseDirectory(const std::string& title, std::stop_token) {
  note("chooseDirectory " + title);
  return directoryAnswer;
}

std::optional<FileURL> ScriptedPanels::chooseApplication(std::stop_token) {
  note("chooseApplication");
  return applicationAnswer;
}

bool ScriptedPanels::confirm(const std::string& title, const std::string& message, const std::string& confirmTitle,
                             bool destructive, std::stop_token) {
  // A destructive question ends in " !", so a test sees the flag in the line, as in "confirm
  // Delete | Sure? | OK !".
  note("confirm " + title + " | " + message + " | " + confirmTitle + (destructive ? " !" : ""));
  return confirmAnswer;
}

std::optional<std::string> ScriptedPanels::promptNewFileName(const FileURL& folder, std::stop_token) {
  note("promptNewFileName " + folder.path());
  return newFileNameAnswer;
}

std::optional<std::string> ScriptedPanels::promptText(const std::string& title, const std::string& message,
                                                      const std::string& placeholder, std::stop_token) {
  note("promptText " + title + " | " + message + " | " + placeholder);
  return textAnswer;
}

std::optional<std::string> ScriptedPanels::promptPassword(const std::string& title, const std::string& message,
                                                          std::stop_token) {
  note("promptPassword " + title + " | " + message);
  return passwordAnswer;
}

std::optional<std::vector<FileURL>> ScriptedPanels::promptOrder(const std::vector<FileURL>& urls,
                                                                const std::string& title, std::stop_token) {
  note("promptOrder " + title + " " + std::to_string(urls.size()));
  return orderAnswer;
}

std::optional<FrameOptions> ScriptedPanels::promptFrameOptions(double duration, const FrameOptions& defaults,
                                                              std::stop_token) {
  // A stream writes 10.0 as "10", where std::to_string would give "10.000000", so the expected
  // lines stay short.
  std::ostringstream line;
  line << "promptFrameOptions " << duration << " " << defaults.interval << " " << defaults.limit;
  note(line.str());
  return frameOptionsAnswer;
}

std::optional<std::string> ScriptedPanels::promptTemplate(const std::vector<TemplateChoice>& choices,
                                                          std::stop_token) {
  note("promptTemplate " + std::to_string(choices.size()));
  return templateAnswer;
}

std::optional<std::map<std::string, std::string>> ScriptedPanels::promptCustomActionParameters(
    const std::string& title, const std::vector<CustomActionParameter>& parameters,
    const std::map<std::string, std::string>&, std::stop_token) {
  // Records how many parameters there were, but neither their names nor the values passed in.
  note("promptCustomActionParameters " + title + " " + std::to_string(parameters.size()));
  return parametersAnswer;
}

std::optional<OutputModeChoice> ScriptedPanels::promptOutputMode(std::int64_t count, OutputModeKind kind,
                                                                 std::stop_token) {
  // The line starts with "outputMode", not with the method's name, for example "outputMode 3
  // images". A kind other than images is written as videos.
  note("outputMode " + std::to_string(count) + (kind == OutputModeKind::images ? " images" : " videos"));
  return outputModeAnswer;
}

std::optional<ArchiveOptionsChoice> ScriptedPanels::promptArchiveOptions(ArchiveOptionsMode mode,
                                                                         const std::optional<FileURL>& sevenZip,
                                                                         std::stop_token) {
  // Begins with "archiveOptions", and a mode other than encrypted is written as "volumes". Without
  // a sevenZip path the line ends in "none", so it has three words either way unless the path has
  // spaces.
  note(std::string("archiveOptions ") + (mode == ArchiveOptionsMode::encrypted ? "encrypted" : "volumes") + " " +
       (sevenZip ? sevenZip->path() : std::string("none")));
  return archiveOptionsAnswer;
}

void ScriptedPanels::presentInfo(const FileInfo& info) {
  // The line and the full value are stored under two separate locks, so a reader on another thread
  // can see the line first.
  note("presentInfo " + info.name);
  std::lock_guard lock(mutex_);
  infos_.push_back(info);
}

void ScriptedPanels::presentResult(const std::string& title, const std::vector<std::string>& lines,
                                   const std::optional<std::string>& copyText,
                                   const std::optional<std::string>& openURL, std::stop_token) {
  note("presentResult " + title);
  std::lock_guard lock(mutex_);
  results_.push_back({title, lines, copyText, openURL});
}

std::optional<RenameTransaction> ScriptedPanels::runBatchRename(const std::vector<FileURL>& urls, RenameMode mode,
                                                                std::stop_token) {
  note("runBatchRename " + std::string(rawValue(mode)) + " " + std::to_string(urls.size()));
  return batchRenameAnswer;
}

void ScriptedPanels::offerUndo(const std::string& feedbackKey, std::int64_t count, UndoAction undo) {
  note("offerUndo " + feedbackKey + " " + std::to_string(count));
  std::lock_guard lock(mutex_);
  // The undo is kept and not run. A test takes it from undoOffers() and calls it when it wants to
  // check the way back.
  undoOffers_.push_back({feedbackKey, count, std::move(undo)});
}

void RecordingPasteboard::write(const std::string& text) {
  std::lock_guard lock(mutex_);
  texts_.push_back(text);
}

std::vector<std::string> RecordingPasteboard::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

// Records the notification even when `accepts` is false, so a test can see what was tried and
// refused.
bool RecordingNotifications::post(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  posted_.push_back({title, body});
  return accepts;
}

std::vector<RecordingNotifications::Posted> RecordingNotifications::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

void RecordingWorkspace::note(std::string line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
}

std::vector<std::string> RecordingWorkspace::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Lookups leave no line in calls(), so tests need not expect them among the opens and launches.
std::optional<FileURL> RecordingWorkspace::applicationURL(const std::string& bundleIdentifier) {
  const auto found = applications.find(bundleIdentifier);
  if (found == applications.end()) return std::nullopt;
  return found->second;
}

void RecordingWorkspace::open(const std::vector<FileURL>& urls, const FileURL& withApplicationAt) {
  std::string line = "open";
  for (const auto& url : urls) line += " " + url.path();
  // Gives "open /a /b with /app" for two files. The line is written before the throw below, so a
  // failed attempt shows in calls() too.
  note(line + " with " + withApplicationAt.path());
  if (failure) throw std::runtime_error(*failure);
}

void RecordingWorkspace::open(const FileURL& url) {
  note("open " + url.path());
  if (failure) throw std::runtime_error(*failure);
}

void RecordingWorkspace::launch(const FileURL& applicationAt, const std::vector<std::string>& arguments) {
  std::string line = "launch " + applicationAt.path();
  // Arguments are joined with single spaces and not quoted, so one argument "a b" reads the same
  // as two arguments "a" and "b".
  for (const auto& argument : arguments) line += " " + argument;
  note(line);
  if (failure) throw std::runtime_error(*failure);
}

// Does not look at `failure`, so revealing succeeds even while opens and launches are set to fail.
void RecordingWorkspace::revealInFinder(const std::vector<FileURL>& urls) {
  std::string line = "reveal";
  for (const auto& url : urls) line += " " + url.path();
  note(line);
}

std::map<FileURL, FileURL> RecordingWorkspace::trash(const std::vector<FileURL>& urls) {
  std::string line = "trash";
  for (const auto& url : urls) line += " " + url.path();
  note(line);
  // `failure` applies here as well, and it comes before the disk is touched, so the items stay in
  // place.
  if (failure) throw std::runtime_error(*failure);
  std::map<FileURL, FileURL> moved;
  // Without a target folder the call is just recorded, and the empty map tells the caller that
  // nothing moved.
  if (!trashInto) return moved;
  std::filesystem::create_directories(*trashInto);
  for (const auto& url : urls) {
    // Keeps just the last component, so the items of a test need distinct names: a rename replaces
    // a file already at the destination.
    const auto destination = *trashInto / url.lastPathComponent();
    // A rename works within one file system, so `trashInto` has to be on the same one as the
    // items. If it throws, the items before it have already moved.
    std::filesystem::rename(url.path(), destination);
    moved.emplace(url, FileURL::path(destination.string()));
  }
  return moved;
}

// The context shares ownership of the doubles, so what it records shows through the test's own
// pointers. A double put in place after this call does not reach a context already made.
ExecutionContext TestContext::context(ConflictPolicy conflictPolicy, OutputPolicy outputPolicy) {
  ExecutionContext context;
  context.conflictPolicy = conflictPolicy;
  context.outputPolicy = outputPolicy;
  context.pasteboard = pasteboard;
  context.workspace = workspace;
  context.panels = panels;
  context.conflicts = conflicts;
  context.notifications = notifications;
  // Looks in the map when called, so a location added after the context was made is still found.
  // An unknown id gives none.
  context.resolveLocation = [this](const UUID& id) -> std::optional<FileURL> {
    const auto found = locations.find(id);
    if (found == locations.end()) return std::nullopt;
    return found->second;
  };
  // This and the two callbacks below can run on the request's thread, so they share one mutex. The
  // lists are public and read without it, which is why the test waits for the request to end.
  context.reportProgress = [this](std::int64_t completed, std::int64_t total) {
    std::lock_guard lock(mutex_);
    progress.emplace_back(completed, total);
  };
  context.reportItemProgress = [this](double fraction) {
    std::lock_guard lock(mutex_);
    itemProgress.push_back(fraction);
  };
  context.rememberOutputMode = [this](OutputMode mode) {
    std::lock_guard lock(mutex_);
    rememberedOutputModes.push_back(mode);
  };
  return context;
}

}  // namespace palvex::testing
