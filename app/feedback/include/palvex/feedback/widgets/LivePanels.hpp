#pragma once

// The application's prompts: the host panels and the conflict prompt that
// every execution context carries.
//
// Each prompt is asked from a request thread. It builds its window on the main
// thread on a later turn of the event loop, opens it without a nested loop
// (so several requests can each wait for a window at once) and blocks the
// request thread until the window ends; closing the window, Cancel or Escape,
// and stopping the request (which also closes the window) give the neutral
// answer. Every button and field carries its text key as objectName and
// accessible name. Text from outside (file names, messages of tools) is shown
// as plain text, on one line where it is a name.
//
// The option windows live in their own libraries, above this one: the
// program hands their openers in through the options. A prompt whose opener
// is not given answers none. Of each such kind one prompt is pending at a
// time: a newer one ends the older with none and takes its window down.
// The file-information window answers nothing and is not waited for: a
// newer one replaces the one that is open.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/pipeline/ActionOutcome.hpp"
#include "palvex/pipeline/ConflictPrompting.hpp"
#include "palvex/pipeline/HostPanels.hpp"
#include "palvex/pipeline/PasteboardWriting.hpp"
#include "palvex/platform/DesktopApplications.hpp"

namespace palvex {

class LivePanels final : public HostPanels {
 public:
  struct Options {
    // Default: the GLib default main context, which Qt's loop drives.
    PostToMain postToMain;
    // Where the result panel's Copy puts its text. Default: the clipboard.
    std::shared_ptr<PasteboardWriting> pasteboard;
    // Shows a success notice with an Undo button (the toasts). None: the
    // offer is dropped and the undo never runs.
    std::function<void(const ActionFeedback&, UndoAction)> showUndoToast;
    // Opens an http or https link for the user; others never reach it.
    // Default: the desktop's handler. Called on the main thread.
    std::function<void(const std::string& url)> openLink;
    // The applications the chooser lists. Called on the request thread.
    std::function<std::vector<DesktopApplication>()> installedApplications = DesktopApplications::all;
    // Openers of the option windows. Each runs on the main thread, builds and
    // shows its window, sets the prompt's window closer and answers the
    // prompt (then closes its window) when the window ends.
    std::function<void(const std::shared_ptr<PendingPrompt<std::string>>&, const FileURL& folder)>
        openNewFileNamePrompt = {};
    std::function<void(const std::shared_ptr<PendingPrompt<std::string>>&, const std::vector<TemplateChoice>&)>
        openTemplatePicker = {};
    using ParameterValues = std::map<std::string, std::string>;
    std::function<void(const std::shared_ptr<PendingPrompt<ParameterValues>>&, const std::string& title,
                       const std::vector<CustomActionParameter>&, const ParameterValues&)>
        openCustomActionParameters = {};
    std::function<void(const std::shared_ptr<PendingPrompt<RenameTransaction>>&, const std::vector<FileURL>&,
                       RenameMode)>
        openBatchRename = {};
    std::function<void(const std::shared_ptr<PendingPrompt<UpscaleOptions>>&, const std::vector<UpscaleEngine>&,
                       const UpscaleOptions&, const std::vector<CustomUpscaleModel>&,
                       const std::map<std::string, UpscaleModelSettings>&)>
        openUpscaleOptions = {};
    // The crop window's opener comes in two steps: called on the request
    // thread with the picture, it makes the window's own copy of it there
    // and gives back the opener that runs on the main thread.
    using CropOpener = std::function<void(const std::shared_ptr<PendingPrompt<CropDecision>>&)>;
    std::function<CropOpener(const FileURL&, const Picture&)> prepareCrop = {};
    std::function<void(const std::shared_ptr<PendingPrompt<ArchiveOptionsChoice>>&, ArchiveOptionsMode,
                       const std::optional<FileURL>& sevenZip)>
        openArchiveOptions = {};
    std::function<void(const std::shared_ptr<PendingPrompt<FrameOptions>>&, double duration, const FrameOptions&)>
        openFrameOptions = {};
    std::function<void(const std::shared_ptr<PendingPrompt<std::vector<FileURL>>>&, const std::vector<FileURL>&,
                       const std::string& title)>
        openMergeOrder = {};
    std::function<void(const std::shared_ptr<PendingPrompt<OutputModeChoice>>&, std::int64_t count, OutputModeKind)>
        openOutputMode = {};
    // The window's prompt is never waited for; its closer takes the window down.
    std::function<void(const std::shared_ptr<AnyPendingPrompt>&, const FileInfo&)> openFileInfo = {};
  };

  LivePanels();
  explicit LivePanels(Options options);

  std::optional<FileURL> chooseDirectory(const std::string& title, std::stop_token stop) override;
  std::optional<FileURL> chooseApplication(std::stop_token stop) override;
  bool confirm(const std::string& title, const std::string& message, const std::string& confirmTitle, bool destructive,
               std::stop_token stop) override;
  std::optional<std::string> promptText(const std::string& title, const std::string& message,
                                        const std::string& placeholder, std::stop_token stop) override;
  std::optional<std::string> promptPassword(const std::string& title, const std::string& message,
                                            std::stop_token stop) override;
  void presentResult(const std::string& title, const std::vector<std::string>& lines,
                     const std::optional<std::string>& copyText, const std::optional<std::string>& openURL,
                     std::stop_token stop) override;
  void offerUndo(const std::string& feedbackKey, std::int64_t count, UndoAction undo) override;
  std::optional<std::string> promptNewFileName(const FileURL& folder, std::stop_token stop) override;
  std::optional<std::string> promptTemplate(const std::vector<TemplateChoice>& choices, std::stop_token stop) override;
  std::optional<std::map<std::string, std::string>> promptCustomActionParameters(
      const std::string& title, const std::vector<CustomActionParameter>& parameters,
      const std::map<std::string, std::string>& values, std::stop_token stop) override;
  std::optional<RenameTransaction> runBatchRename(const std::vector<FileURL>& urls, RenameMode mode,
                                                  std::stop_token stop) override;
  std::optional<UpscaleOptions> promptUpscaleOptions(const std::vector<UpscaleEngine>& engines,
                                                     const UpscaleOptions& defaults,
                                                     const std::vector<CustomUpscaleModel>& customModels,
                                                     const std::map<std::string, UpscaleModelSettings>& modelSettings,
                                                     std::stop_token stop) override;
  std::optional<CropDecision> promptCrop(const FileURL& url, const Picture& image, std::stop_token stop) override;
  std::optional<ArchiveOptionsChoice> promptArchiveOptions(ArchiveOptionsMode mode, const std::optional<FileURL>& sevenZip,
                                                           std::stop_token stop) override;
  std::optional<FrameOptions> promptFrameOptions(double duration, const FrameOptions& defaults,
                                                 std::stop_token stop) override;
  std::optional<std::vector<FileURL>> promptOrder(const std::vector<FileURL>& urls, const std::string& title,
                                                  std::stop_token stop) override;
  std::optional<OutputModeChoice> promptOutputMode(std::int64_t count, OutputModeKind kind,
                                                   std::stop_token stop) override;
  void presentInfo(const FileInfo& info) override;

 private:
  std::optional<std::string> promptLine(const std::string& title, const std::string& message,
                                        const std::string& placeholder, bool secret, std::stop_token stop);

  Options options_;
  // One pending prompt per kind of option window; main thread only. Shared
  // with the work posted for them, which may run after the panels are gone.
  std::shared_ptr<PromptSlot> newFileNameSlot_ = std::make_shared<PromptSlot>();
  std::shared_ptr<PromptSlot> templateSlot_ = std::make_shared<PromptSlot>();
  std::shared_ptr<PromptSlot> parametersSlot_ = std::make_shared<PromptSlot>();
  std::shared_ptr<PromptSlot> archiveSlot_ = std::make_shared<PromptSlot>();
  std::shared_ptr<PromptSlot> framesSlot_ = std::make_shared<PromptSlot>();
  std::shared_ptr<PromptSlot> orderSlot_ = std::make_shared<PromptSlot>();
  std::shared_ptr<PromptSlot> outputModeSlot_ = std::make_shared<PromptSlot>();
  std::shared_ptr<PromptSlot> infoSlot_ = std::make_shared<PromptSlot>();
  std::shared_ptr<PromptSlot> batchRenameSlot_ = std::make_shared<PromptSlot>();
  std::shared_ptr<PromptSlot> upscaleSlot_ = std::make_shared<PromptSlot>();
  std::shared_ptr<PromptSlot> cropSlot_ = std::make_shared<PromptSlot>();
};

// Asks what to do when an output's name is taken: Keep Both, Replace or
// Cancel, with "do the same for the rest" when more items follow. It never
// answers skip.
class LiveConflictPrompt final : public ConflictPrompting {
 public:
  explicit LiveConflictPrompt(PostToMain postToMain = {});

  ConflictAnswer decide(const FileURL& destination, std::int64_t remaining, std::stop_token stop) override;

 private:
  PostToMain postToMain_;
};

// The desktop's clipboard: plain text set on the main thread. Writing from a
// request thread returns at once.
class SystemPasteboard final : public PasteboardWriting {
 public:
  explicit SystemPasteboard(PostToMain postToMain = {});
  void write(const std::string& text) override;

 private:
  PostToMain postToMain_;
};

}  // namespace palvex
