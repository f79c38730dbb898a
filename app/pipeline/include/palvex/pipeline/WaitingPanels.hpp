#pragma once

// Prompts that say while they are open that their request waits for the user,
// so the progress panel can hide a request that waits. Each prompt calls
// setWaiting(true), asks the same prompt of the base with the same arguments,
// calls setWaiting(false) (also when the base throws) and answers what the
// base answered. setWaiting runs on the calling request thread and may block.
// presentInfo and offerUndo pass straight through: they do not wait.

#include <functional>
#include <memory>

#include "palvex/pipeline/HostPanels.hpp"

namespace palvex {

class WaitingPanels final : public HostPanels {
 public:
  WaitingPanels(std::shared_ptr<HostPanels> base, std::function<void(bool)> setWaiting)
      : base_(std::move(base)), setWaiting_(std::move(setWaiting)) {}

  std::optional<FileURL> chooseDirectory(const std::string& title, std::stop_token stop) override;
  std::optional<FileURL> chooseApplication(std::stop_token stop) override;
  bool confirm(const std::string& title, const std::string& message, const std::string& confirmTitle, bool destructive,
               std::stop_token stop) override;
  std::optional<std::string> promptNewFileName(const FileURL& folder, std::stop_token stop) override;
  std::optional<std::string> promptText(const std::string& title, const std::string& message,
                                        const std::string& placeholder, std::stop_token stop) override;
  std::optional<std::string> promptPassword(const std::string& title, const std::string& message,
                                            std::stop_token stop) override;
  std::optional<std::vector<FileURL>> promptOrder(const std::vector<FileURL>& urls, const std::string& title,
                                                  std::stop_token stop) override;
  std::optional<FrameOptions> promptFrameOptions(double duration, const FrameOptions& defaults,
                                                 std::stop_token stop) override;
  std::optional<std::string> promptTemplate(const std::vector<TemplateChoice>& choices, std::stop_token stop) override;
  std::optional<std::map<std::string, std::string>> promptCustomActionParameters(
      const std::string& title, const std::vector<CustomActionParameter>& parameters,
      const std::map<std::string, std::string>& values, std::stop_token stop) override;
  std::optional<OutputModeChoice> promptOutputMode(std::int64_t count, OutputModeKind kind,
                                                   std::stop_token stop) override;
  std::optional<UpscaleOptions> promptUpscaleOptions(const std::vector<UpscaleEngine>& engines,
                                                     const UpscaleOptions& defaults,
                                                     const std::vector<CustomUpscaleModel>& customModels,
                                                     const std::map<std::string, UpscaleModelSettings>& modelSettings,
                                                     std::stop_token stop) override;
  std::optional<CropDecision> promptCrop(const FileURL& url, const Picture& image, std::stop_token stop) override;
  std::optional<ArchiveOptionsChoice> promptArchiveOptions(ArchiveOptionsMode mode, const std::optional<FileURL>& sevenZip,
                                                           std::stop_token stop) override;
  void presentResult(const std::string& title, const std::vector<std::string>& lines,
                     const std::optional<std::string>& copyText, const std::optional<std::string>& openURL,
                     std::stop_token stop) override;
  std::optional<RenameTransaction> runBatchRename(const std::vector<FileURL>& urls, RenameMode mode,
                                                  std::stop_token stop) override;
  // Neither waits for the user, so neither marks the request.
  void presentInfo(const FileInfo& info) override { base_->presentInfo(info); }
  void offerUndo(const std::string& feedbackKey, std::int64_t count, UndoAction undo) override {
    base_->offerUndo(feedbackKey, count, std::move(undo));
  }

  const std::shared_ptr<HostPanels>& base() const { return base_; }

 private:
  std::shared_ptr<HostPanels> base_;
  std::function<void(bool)> setWaiting_;
};

}  // namespace palvex
