/*
 * Reports a request as waiting while a panel or a conflict prompt is open. Each forwarding method
 * takes the same two steps: it creates a WaitingMark, which calls setWaiting_(true), and then
 * hands its arguments to the same-named method of base_. The mark is destroyed after the result
 * has been built, so the flag covers the whole wrapped call and is also lowered when base_ throws.
 * Results pass through unchanged, and the stop token is moved on unexamined, which leaves
 * cancellation to base_.
 */
#include "palvex/pipeline/WaitingConflictPrompt.hpp"
#include "palvex/pipeline/WaitingPanels.hpp"

namespace palvex {

namespace {

// Marks the request waiting for as long as it lives.
class WaitingMark {
 public:
  // If the callback throws on true, the constructor has not finished, so the destructor does not
  // run and the prompt is not opened. Marks are not counted: two nested ones over one callback
  // send true, true, false, false.
  explicit WaitingMark(const std::function<void(bool)>& setWaiting) : setWaiting_(setWaiting) { setWaiting_(true); }
  // Runs on normal return and during unwinding alike. A destructor is noexcept by default, so an
  // exception leaving it would call std::terminate.
  ~WaitingMark() {
    try {
      setWaiting_(false);
    } catch (...) {
      // The mark is only a display hint; a failure to clear it must not end the request.
    }
  }
  // A copy would send its own false on destruction while the first mark was still alive.
  WaitingMark(const WaitingMark&) = delete;
  WaitingMark& operator=(const WaitingMark&) = delete;

 private:
  // A reference, so the callable must outlive the mark, whose destructor calls it once more. A
  // temporary passed to the constructor would be gone by then.
  const std::function<void(bool)>& setWaiting_;
};

}  // namespace

std::optional<FileURL> WaitingPanels::chooseDirectory(const std::string& title, std::stop_token stop) {
  // The mark has to be a named local declared before the call. An unnamed temporary would end with
  // its own statement and report false before the panel opened.
  WaitingMark mark(setWaiting_);
  return base_->chooseDirectory(title, std::move(stop));
}

std::optional<FileURL> WaitingPanels::chooseApplication(std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->chooseApplication(std::move(stop));
}

bool WaitingPanels::confirm(const std::string& title, const std::string& message, const std::string& confirmTitle,
                            bool destructive, std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  // Moving stop is fine because this is its last use here; the other arguments are only read by
  // reference or copied as plain values.
  return base_->confirm(title, message, confirmTitle, destructive, std::move(stop));
}

std::optional<std::string> WaitingPanels::promptNewFileName(const FileURL& folder, std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptNewFileName(folder, std::move(stop));
}

std::optional<std::string> WaitingPanels::promptText(const std::string& title, const std::string& message,
                                                     const std::string& placeholder, std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptText(title, message, placeholder, std::move(stop));
}

std::optional<std::string> WaitingPanels::promptPassword(const std::string& title, const std::string& message,
                                                         std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptPassword(title, message, std::move(stop));
}

std::optional<std::vector<FileURL>> WaitingPanels::promptOrder(const std::vector<FileURL>& urls,
                                                               const std::string& title, std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptOrder(urls, title, std::move(stop));
}

std::optional<FrameOptions> WaitingPanels::promptFrameOptions(double duration, const FrameOptions& defaults,
                                                             std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptFrameOptions(duration, defaults, std::move(stop));
}

std::optional<std::string> WaitingPanels::promptTemplate(const std::vector<TemplateChoice>& choices,
                                                         std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptTemplate(choices, std::move(stop));
}

std::optional<std::map<std::string, std::string>> WaitingPanels::promptCustomActionParameters(
    const std::string& title, const std::vector<CustomActionParameter>& parameters,
    const std::map<std::string, std::string>& values, std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptCustomActionParameters(title, parameters, values, std::move(stop));
}

std::optional<OutputModeChoice> WaitingPanels::promptOutputMode(std::int64_t count, OutputModeKind kind,
                                                               std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptOutputMode(count, kind, std::move(stop));
}

std::optional<UpscaleOptions> WaitingPanels::promptUpscaleOptions(
    const std::vector<UpscaleEngine>& engines, const UpscaleOptions& defaults,
    const std::vector<CustomUpscaleModel>& customModels,
    const std::map<std::string, UpscaleModelSettings>& modelSettings, std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptUpscaleOptions(engines, defaults, customModels, modelSettings, std::move(stop));
}

std::optional<CropDecision> WaitingPanels::promptCrop(const FileURL& url, const Picture& image, std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptCrop(url, image, std::move(stop));
}

std::optional<ArchiveOptionsChoice> WaitingPanels::promptArchiveOptions(ArchiveOptionsMode mode,
                                                                        const std::optional<FileURL>& sevenZip,
                                                                        std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptArchiveOptions(mode, sevenZip, std::move(stop));
}

void WaitingPanels::presentResult(const std::string& title, const std::vector<std::string>& lines,
                                  const std::optional<std::string>& copyText, const std::optional<std::string>& openURL,
                                  std::stop_token stop) {
  // There is no result to hand back, so the flag lasts exactly as long as base_->presentResult
  // takes to return.
  WaitingMark mark(setWaiting_);
  base_->presentResult(title, lines, copyText, openURL, std::move(stop));
}

std::optional<RenameTransaction> WaitingPanels::runBatchRename(const std::vector<FileURL>& urls, RenameMode mode,
                                                               std::stop_token stop) {
  // The mark spans the whole call, so whatever base_ does before it returns the transaction counts
  // as waiting too.
  WaitingMark mark(setWaiting_);
  return base_->runBatchRename(urls, mode, std::move(stop));
}

ConflictAnswer WaitingConflictPrompt::decide(const FileURL& destination, std::int64_t remaining,
                                             std::stop_token stop) {
  // This class differs from WaitingPanels but keeps the same protocol, so an observer of the
  // callback sees a conflict question just like a panel.
  WaitingMark mark(setWaiting_);
  return base_->decide(destination, remaining, std::move(stop));
}

}  // namespace palvex
