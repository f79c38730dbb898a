#pragma once

// Cropping one picture ("image.crop"). The crop window, opened on the upright
// picture, answers the rectangle to keep and where it goes: a file the user
// named, or over the picture itself. Writing over the picture sends the
// original to the Trash, as every overwriting action does, and offers Undo,
// which puts the original back in place of the cropped picture; the
// output-mode question and the conflict policy are not asked. A kind the crop
// cannot write back (GIF, WebP, ...) gets a new PNG beside it instead. Further
// selected files are ignored. One request at a time.

#include <stop_token>
#include <string_view>

#include "palvex/media/ImageFormat.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class CropExecutor final : public ActionExecutor {
 public:
  // The quality lossy formats are written with.
  static constexpr double quality = 0.92;
  // The extensions, compared lower-cased, whose pictures are cropped in place
  // when the user chooses to overwrite.
  static constexpr std::string_view overwritableExtensions[] = {"png",  "jpg", "jpeg", "heic",
                                                                "heif", "tif", "tiff", "avif"};

  explicit CropExecutor(ActionID actionID = ActionID("image.crop")) : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  int maxConcurrency() const override { return 1; }

  // No input throws ExecutionError::noInput(). The first input's upright
  // picture goes to the context's promptCrop (a picture that cannot be read
  // throws ExecutionError::imageFailed first); no answer throws
  // ExecutionError::cancelled() (CancellationError when the request was
  // stopped). The destination is the chosen file (replaced when it exists)
  // in the kind its extension names; for overwrite the picture itself in its
  // own kind, or, for an extension outside overwritableExtensions, the first
  // free "<name> (<image.suffix.cropped>).png" beside it ("... 2.png", ...).
  // Cropping or writing failures throw ExecutionError::imageFailed with the
  // picture's name and the reason, and leave the destination untouched. The
  // destination is revealed. Over the picture itself the original goes to
  // the context's Trash first (with the picture's permissions kept by the
  // cropped one, OutputPlacement::replaceOriginal) and the notice is an Undo
  // offer with "feedback.cropped", count 1; when the Trash does not tell
  // where the original went, or for any other destination, the notice is
  // "feedback.cropped", count 1 (with the overwritten detail for the former).
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
