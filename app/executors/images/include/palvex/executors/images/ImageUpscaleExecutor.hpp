#pragma once

// "image.upscale": enlarges pictures with one of the upscaler tools (or a
// model of the user's own). Each request opens the upscale-options window
// with the last choice, remembers what the user confirmed, runs the chosen
// tool once per input in request order and writes each result as a PNG
// beside its source, "<name> (<scale>x).png", under the conflict policy. In
// overwrite mode a PNG source is replaced by its result (the source goes to
// the Trash and comes back if placing fails); other sources still get a new
// file beside them. Optionally each result is recompressed, kept only when
// smaller. A failed input becomes an ActionFailure and the batch goes on;
// only a dismissed prompt or a stop ends it.

#include <functional>
#include <stop_token>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class ImageUpscaleExecutor final : public ActionExecutor {
 public:
  // Writes a smaller PNG of `png` into `scratch` with an outside compressor;
  // false when no compressor is installed (nothing written). Throws as the
  // tool run does.
  using ToolCompressor = std::function<bool(const FileURL& png, const FileURL& scratch, const InstalledTools& tools,
                                            std::stop_token stop)>;

  struct Options {
    // The user's models; the data home's "Palvex/Models" by default.
    FileURL customModelsRoot;
    // Seconds one tool run may take before it is stopped.
    double timeout = 1800;
    // The outside PNG compressor for "compress after"; without one (or when
    // it reports no tool) the image service re-encodes.
    ToolCompressor toolCompressor;
  };

  ImageUpscaleExecutor();
  explicit ImageUpscaleExecutor(Options options) : options_(std::move(options)) {}

  ActionID actionID() const override;
  int maxConcurrency() const override { return 1; }
  bool readsTools() const override { return true; }
  // Runs on the request's thread: see the header's opening. Throws
  // ExecutionError noInput, toolFailed ("Real-ESRGAN" when no upscaler is
  // installed, before any window; the chosen tool or custom model missing),
  // cancelled (a dismissed options, output-mode or conflict prompt, or every
  // input skipped), CancellationError when stopped.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // "<folder>/<name without extension> (<text of image.suffix.upscaled>).png".
  static FileURL destination(const FileURL& source, int scale);
  // Recompresses the finished PNG `file` in place through a hidden scratch
  // sibling: `toolCompressor` first, the image service when it wrote nothing;
  // the result takes the file's place only when strictly smaller. The scratch
  // file is gone afterwards. Throws what the compressor, the service or the
  // rename throws.
  static void compress(const FileURL& file, const InstalledTools& tools, const ToolCompressor& toolCompressor,
                       std::stop_token stop = {});

 private:
  Options options_;
};

}  // namespace palvex
