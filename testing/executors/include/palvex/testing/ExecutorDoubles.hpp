#pragma once

// Doubles of what an executor reaches through its execution context: prompts
// answered from a script, a clipboard, a desktop and notifications that only
// record, and a context made of them. Every double may be called from the
// request's thread; the records are read by the test afterwards.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "palvex/pipeline/ConflictPrompting.hpp"
#include "palvex/pipeline/ExecutionContext.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/HostPanels.hpp"
#include "palvex/pipeline/NotificationPosting.hpp"
#include "palvex/pipeline/PasteboardWriting.hpp"
#include "palvex/pipeline/WorkspaceOpening.hpp"

namespace palvex::testing {

// Answers conflicts from a script, in order, and records every question as
// "<name> <remaining>". Past the script's end it answers cancel. `onAsk`
// runs before each answer (to look at the disk while the prompt is open).
class ScriptedConflictPrompt final : public ConflictPrompting {
 public:
  explicit ScriptedConflictPrompt(std::vector<ConflictAnswer> answers = {})
      : answers_(answers.begin(), answers.end()) {}

  ConflictAnswer decide(const FileURL& destination, std::int64_t remaining, std::stop_token) override;

  std::vector<std::string> asked;
  std::function<void(const FileURL&)> onAsk;

 private:
  std::deque<ConflictAnswer> answers_;
};

// Answers every prompt from the value set for it (none by default, false for
// confirm) and records what was asked, one line per prompt, beginning with
// the prompt's name ("confirm", "chooseDirectory", "promptText", …).
class ScriptedPanels final : public HostPanels {
 public:
  bool confirmAnswer = true;
  std::optional<FileURL> directoryAnswer;
  std::optional<FileURL> applicationAnswer;
  std::optional<std::string> newFileNameAnswer;
  std::optional<std::string> textAnswer;
  std::optional<std::string> passwordAnswer;
  std::optional<std::vector<FileURL>> orderAnswer;
  std::optional<std::string> templateAnswer;
  std::optional<FrameOptions> frameOptionsAnswer;

  std::optional<std::map<std::string, std::string>> parametersAnswer;
  std::optional<OutputModeChoice> outputModeAnswer;
  std::optional<RenameTransaction> batchRenameAnswer;
  std::optional<ArchiveOptionsChoice> archiveOptionsAnswer;

  // What was asked, in order.
  std::vector<std::string> asked() const;
  // The file information shown, the results presented and the undo offers.
  std::vector<FileInfo> infos() const;
  struct Result {
    std::string title;
    std::vector<std::string> lines;
    std::optional<std::string> copyText;
    std::optional<std::string> openURL;
  };
  std::vector<Result> results() const;
  struct UndoOffer {
    std::string feedbackKey;
    std::int64_t count = 0;
    UndoAction undo;
  };
  std::vector<UndoOffer> undoOffers() const;

  std::optional<FileURL> chooseDirectory(const std::string& title, std::stop_token) override;
  std::optional<FileURL> chooseApplication(std::stop_token) override;
  bool confirm(const std::string& title, const std::string& message, const std::string& confirmTitle,
               bool destructive, std::stop_token) override;
  std::optional<std::string> promptNewFileName(const FileURL& folder, std::stop_token) override;
  std::optional<std::string> promptText(const std::string& title, const std::string& message,
                                        const std::string& placeholder, std::stop_token) override;
  std::optional<std::string> promptPassword(const std::string& title, const std::string& message,
                                            std::stop_token) override;
  std::optional<std::vector<FileURL>> promptOrder(const std::vector<FileURL>& urls, const std::string& title,
                                                  std::stop_token) override;
  std::optional<FrameOptions> promptFrameOptions(double duration, const FrameOptions& defaults,
                                                 std::stop_token) override;
  std::optional<std::string> promptTemplate(const std::vector<TemplateChoice>& choices, std::stop_token) override;
  std::optional<std::map<std::string, std::string>> promptCustomActionParameters(
      const std::string& title, const std::vector<CustomActionParameter>& parameters,
      const std::map<std::string, std::string>& values, std::stop_token) override;
  std::optional<OutputModeChoice> promptOutputMode(std::int64_t count, OutputModeKind kind, std::stop_token) override;
  std::optional<ArchiveOptionsChoice> promptArchiveOptions(ArchiveOptionsMode mode, const std::optional<FileURL>& sevenZip,
                                                           std::stop_token) override;
  void presentInfo(const FileInfo& info) override;
  void presentResult(const std::string& title, const std::vector<std::string>& lines,
                     const std::optional<std::string>& copyText, const std::optional<std::string>& openURL,
                     std::stop_token) override;
  std::optional<RenameTransaction> runBatchRename(const std::vector<FileURL>& urls, RenameMode mode,
                                                  std::stop_token) override;
  void offerUndo(const std::string& feedbackKey, std::int64_t count, UndoAction undo) override;

 private:
  void note(std::string line);

  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
  std::vector<FileInfo> infos_;
  std::vector<Result> results_;
  std::vector<UndoOffer> undoOffers_;
};

// Keeps every text written, in order.
class RecordingPasteboard final : public PasteboardWriting {
 public:
  void write(const std::string& text) override;
  std::vector<std::string> texts() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// Keeps every notification posted; answers `accepts`.
class RecordingNotifications final : public NotificationPosting {
 public:
  bool accepts = true;
  struct Posted {
    std::string title;
    std::string body;
  };
  bool post(const std::string& title, const std::string& body) override;
  std::vector<Posted> posted() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Posted> posted_;
};

// A desktop that records what it was asked as lines ("open <path> with
// <app>", "open <path>", "launch <app> <args…>", "reveal <path>…", "trash
// <path>…") and does nothing else. `applications` answers applicationURL;
// `failure`, when set, is thrown by every open and launch; `trashInto`, when
// set, is the folder trash() moves the items into (really, by rename).
class RecordingWorkspace final : public WorkspaceOpening {
 public:
  std::map<std::string, FileURL> applications;
  std::optional<std::string> failure;
  std::optional<std::filesystem::path> trashInto;

  std::optional<FileURL> applicationURL(const std::string& bundleIdentifier) override;
  void open(const std::vector<FileURL>& urls, const FileURL& withApplicationAt) override;
  void open(const FileURL& url) override;
  void launch(const FileURL& applicationAt, const std::vector<std::string>& arguments) override;
  void revealInFinder(const std::vector<FileURL>& urls) override;
  std::map<FileURL, FileURL> trash(const std::vector<FileURL>& urls) override;
  std::vector<std::string> calls() const;

 private:
  void note(std::string line);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A context made of the doubles above, each reachable for the test. Progress
// reports are recorded; favourite locations resolve from `locations`; the
// Trash is the context's default (the home Trash of the test's HOME) unless
// the test replaces context.trash.
struct TestContext {
  std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
  std::shared_ptr<ScriptedConflictPrompt> conflicts = std::make_shared<ScriptedConflictPrompt>();
  std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
  std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
  std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
  std::map<UUID, FileURL> locations;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::vector<double> itemProgress;
  std::vector<OutputMode> rememberedOutputModes;

  // The context over these doubles, with the given policies. The context
  // refers to this object: keep it alive while the context is used.
  ExecutionContext context(ConflictPolicy conflictPolicy = ConflictPolicy::ask,
                           OutputPolicy outputPolicy = OutputPolicy::ask);

 private:
  std::mutex mutex_;
};

// The ExecutionError that `run` throws; none when it returns. Any other
// exception passes through.
template <typename Run>
std::optional<ExecutionError> errorOf(Run&& run) {
  try {
    run();
  } catch (const ExecutionError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace palvex::testing
