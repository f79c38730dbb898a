#pragma once

// The eight picture actions that compress, resize, convert, turn and clean
// pictures ("image.compress", "image.batchCompress", "image.resize",
// "image.batchResize", "image.convert", "image.batchConvert", "image.rotate",
// "image.stripMetadata"): one instance per identifier, each with the kind of
// work it does; single and batch variants behave the same.
//
// A request resolves its operation from the option word (the custom size is
// asked for), asks once whether results may replace their sources (never for
// convert), then has its pictures' results made on worker threads
// (PictureBatch; for compression on all processors but one, each worker
// taking a group of pictures that jpegoptim then compresses in one run,
// otherwise one picture ahead), each in a hidden sibling beside its source, while the
// request's thread takes them in request order: each
// result is placed beside its source ("photo (compressed).jpg"), or in
// overwrite mode takes the source's place while the source goes to the
// Trash. A compressed result is kept only when it is strictly smaller than
// its source; otherwise it is dropped, the source stays where it is (in
// overwrite mode too) and its name is listed among the result's warnings
// ("already compact"). A picture that fails becomes an ActionFailure and the
// batch goes on; a source is never written over except by a finished
// replacement in overwrite mode, and a result is never placed over its own
// source. Removing metadata from a JPEG, PNG or WebP copies its pixels as
// they are stored (ImageService::removeMetadata).

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/catalogue/Invocation.hpp"
#include "palvex/executors/images/ImageOperation.hpp"
#include "palvex/media/ImageFormat.hpp"
#include "palvex/media/ResizeRule.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class ImageExecutor final : public ActionExecutor {
 public:
  enum class Kind { compress, resize, convert, rotate, strip };

  ImageExecutor(ActionID actionID, Kind kind) : actionID_(std::move(actionID)), kind_(kind) {}

  ActionID actionID() const override { return actionID_; }
  int maxConcurrency() const override { return 2; }
  bool readsTools() const override { return true; }
  Kind kind() const { return kind_; }

  // Runs the request on its thread. Throws ExecutionError noInput before
  // anything else when there are no inputs, the errors of resolveOperation,
  // cancelled when the output-mode prompt or a conflict was cancelled, and
  // CancellationError when stopped (checked before each picture). Progress
  // is reported after each picture, also one that failed or ended the run.
  // When no picture was kept because none got smaller, the notice is the
  // success "image.alreadyCompact %lld" with their number: nothing failed.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // The operation for this executor's kind and the request's option word
  // (exact words: compress "q60" 0.6, "lossless" 1.0, else 0.8; resize
  // "p50", "w1920", "h1080", else the custom-size prompt; convert a format's
  // raw value, else unsupportedAction with this identifier; rotate "left",
  // "half", else right). The prompt left unanswered throws cancelled; an
  // answer that is no size throws invalidName with the text of
  // "image.customSize.invalid".
  ImageOperation resolveOperation(const std::optional<InvocationParameter>& parameter, const ExecutionContext& context,
                                  std::stop_token stop = {}) const;

  // A typed size: "50%" (0 < v ≤ 100) a fraction; "800" a width limit;
  // "1920x1080" (also "X", "×", "*") a box to fit in; spaces ignored; none
  // for anything else.
  static std::optional<ResizeRule> parseSize(std::string_view text);
  // The format a picture file keeps when written again (imageFileFormat).
  static ImageFormat format(const FileURL& file);
  // The new file beside `source`: its name without the last extension, the
  // operation's suffix in brackets when it has one, and the format's
  // extension ("photo.jpeg" compressed: "photo (compressed).jpg").
  static FileURL destination(const FileURL& source, const ImageOperation& operation, ImageFormat format);
  // Writes one result at `destination` (never the source itself) and returns
  // the outside tool that made it; none when the image service did. Throws
  // the tools' and the image service's errors, CancellationError on a stop.
  static std::optional<ExternalToolID> run(const ImageOperation& operation, const FileURL& source,
                                           const FileURL& destination, ImageFormat format, const InstalledTools& tools,
                                           std::stop_token stop = {});
  // The file's size in bytes; 0 when it cannot be read.
  static std::int64_t size(const FileURL& file);

 private:
  ActionID actionID_;
  Kind kind_;
};

}  // namespace palvex
