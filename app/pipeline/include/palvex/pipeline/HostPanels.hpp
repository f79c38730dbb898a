#pragma once

// The one way running work asks the user something or shows something that
// needs the user's eyes. Executors build no windows themselves: they call
// these, from their request thread, through their context.
//
// Every prompt shows its window on the main thread and blocks the calling
// request thread until it ends. Not answering gives the neutral answer: none
// for the optional answers, false for confirm. Closing a window, cancelling
// it, and stopping the request (through `stop`, which also closes the
// window) all end a prompt that way. The windows of one kind (the option
// windows) also end an older prompt of their kind with none when a newer one
// opens. presentInfo and offerUndo only show and return at once. None of
// them throws.
//
// The base class answers none (and shows nothing) for the prompts whose
// windows an implementation does not have, so a request without the window
// is cancelled rather than guessed.

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/catalogue/CustomActionParameters.hpp"
#include "palvex/core/menu/TemplateChoice.hpp"
#include "palvex/core/rename/RenameTransaction.hpp"
#include "palvex/pipeline/ArchiveOptionsChoice.hpp"
#include "palvex/pipeline/CropDecision.hpp"
#include "palvex/pipeline/FileInfo.hpp"
#include "palvex/pipeline/FrameOptions.hpp"
#include "palvex/pipeline/OutputModeChoice.hpp"
#include "palvex/pipeline/RenameMode.hpp"
#include "palvex/pipeline/UndoAction.hpp"
#include "palvex/pipeline/upscale/CustomUpscaleModel.hpp"
#include "palvex/pipeline/upscale/UpscaleOptions.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// A decoded picture (palvex/media/Picture.hpp); only windows that show one
// need its definition.
struct Picture;

class HostPanels {
 public:
  virtual ~HostPanels() = default;

  // A folder chooser with `title`; the chosen folder.
  virtual std::optional<FileURL> chooseDirectory(const std::string& title, std::stop_token stop) {
    (void)title, (void)stop;
    return std::nullopt;
  }
  // An installed-application chooser; the chosen application's desktop file.
  virtual std::optional<FileURL> chooseApplication(std::stop_token stop) {
    (void)stop;
    return std::nullopt;
  }
  // A question with the confirm button (titled `confirmTitle` as given;
  // styled destructive when asked) and Cancel. True only when the confirm
  // button was pressed.
  virtual bool confirm(const std::string& title, const std::string& message, const std::string& confirmTitle,
                       bool destructive, std::stop_token stop) = 0;
  // The name of a new file in `folder`: trimmed and valid.
  virtual std::optional<std::string> promptNewFileName(const FileURL& folder, std::stop_token stop) {
    (void)folder, (void)stop;
    return std::nullopt;
  }
  // One line of text, exactly as typed (possibly empty).
  virtual std::optional<std::string> promptText(const std::string& title, const std::string& message,
                                                const std::string& placeholder, std::stop_token stop) {
    (void)title, (void)message, (void)placeholder, (void)stop;
    return std::nullopt;
  }
  // A password, exactly as typed.
  virtual std::optional<std::string> promptPassword(const std::string& title, const std::string& message,
                                                    std::stop_token stop) {
    (void)title, (void)message, (void)stop;
    return std::nullopt;
  }
  // The files in the order the user arranged them.
  virtual std::optional<std::vector<FileURL>> promptOrder(const std::vector<FileURL>& urls, const std::string& title,
                                                          std::stop_token stop) {
    (void)urls, (void)title, (void)stop;
    return std::nullopt;
  }
  // The frame-options window for a video `duration` seconds long (0 when
  // unknown), opened with `defaults`; the chosen interval and limit.
  virtual std::optional<FrameOptions> promptFrameOptions(double duration, const FrameOptions& defaults,
                                                         std::stop_token stop) {
    (void)duration, (void)defaults, (void)stop;
    return std::nullopt;
  }
  // The identifier of the chosen new-file template.
  virtual std::optional<std::string> promptTemplate(const std::vector<TemplateChoice>& choices, std::stop_token stop) {
    (void)choices, (void)stop;
    return std::nullopt;
  }
  // The value of every parameter of a script action by key, starting from
  // the remembered `values`.
  virtual std::optional<std::map<std::string, std::string>> promptCustomActionParameters(
      const std::string& title, const std::vector<CustomActionParameter>& parameters,
      const std::map<std::string, std::string>& values, std::stop_token stop) {
    (void)title, (void)parameters, (void)values, (void)stop;
    return std::nullopt;
  }
  // The output-mode window for a batch of `count` inputs of the given kind:
  // keep both or overwrite, and whether to remember it.
  virtual std::optional<OutputModeChoice> promptOutputMode(std::int64_t count, OutputModeKind kind,
                                                           std::stop_token stop) {
    (void)count, (void)kind, (void)stop;
    return std::nullopt;
  }
  // The upscale-options window: the installed `engines` (never empty), the
  // choice it opens with, the user's own models and the settings last used
  // per model key; the confirmed choice.
  virtual std::optional<UpscaleOptions> promptUpscaleOptions(
      const std::vector<UpscaleEngine>& engines, const UpscaleOptions& defaults,
      const std::vector<CustomUpscaleModel>& customModels,
      const std::map<std::string, UpscaleModelSettings>& modelSettings, std::stop_token stop) {
    (void)engines, (void)defaults, (void)customModels, (void)modelSettings, (void)stop;
    return std::nullopt;
  }
  // The crop window for the picture file at `url`, showing `image`: the
  // file's upright picture, possibly shrunk (its `scale` says by how much).
  // The chosen rectangle and destination.
  virtual std::optional<CropDecision> promptCrop(const FileURL& url, const Picture& image, std::stop_token stop) {
    (void)url, (void)image, (void)stop;
    return std::nullopt;
  }
  // The archive-options window opened in `mode`, offering `sevenZip` (the
  // installed 7-Zip program, when there is one); the confirmed choice.
  virtual std::optional<ArchiveOptionsChoice> promptArchiveOptions(ArchiveOptionsMode mode,
                                                                   const std::optional<FileURL>& sevenZip,
                                                                   std::stop_token stop) {
    (void)mode, (void)sevenZip, (void)stop;
    return std::nullopt;
  }
  // Shows the file-information window for `info` (replacing one that is
  // open) and returns at once.
  virtual void presentInfo(const FileInfo& info) { (void)info; }
  // A message with `lines`, an OK button, a Copy button when `copyText` is
  // given (it puts the text on the clipboard) and an Open Link button when
  // `openURL` is given (only http and https links open). Returns when it is
  // dismissed.
  virtual void presentResult(const std::string& title, const std::vector<std::string>& lines,
                             const std::optional<std::string>& copyText, const std::optional<std::string>& openURL,
                             std::stop_token stop) {
    (void)title, (void)lines, (void)copyText, (void)openURL, (void)stop;
  }
  // The batch-rename window for `urls`, opened in `mode`; the transaction
  // the user chose to run.
  virtual std::optional<RenameTransaction> runBatchRename(const std::vector<FileURL>& urls, RenameMode mode,
                                                          std::stop_token stop) {
    (void)urls, (void)mode, (void)stop;
    return std::nullopt;
  }
  // Shows the success notice for `feedbackKey` and `count` with an Undo
  // button, and returns at once. `undo` runs only if the user presses it.
  virtual void offerUndo(const std::string& feedbackKey, std::int64_t count, UndoAction undo) {
    (void)feedbackKey, (void)count, (void)undo;
  }
};

}  // namespace palvex
