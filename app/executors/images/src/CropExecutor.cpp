#include "palvex/executors/images/CropExecutor.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/executors/images/ImageFileFormat.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/support/Error.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// The kind a picture file keeps when it is written again, from its
// extension: anything the crop cannot write in its own kind (GIF, BMP, WebP,
// no extension) becomes PNG.
bool isOverwritable(const FileURL& file) {
  const std::string extension = asciiLowercased(file.pathExtension());
  return std::find(std::begin(CropExecutor::overwritableExtensions), std::end(CropExecutor::overwritableExtensions),
                   extension) != std::end(CropExecutor::overwritableExtensions);
}

// Takes a crop over the picture back: the cropped picture goes and the
// original comes back from the Trash to its name. Refused when the picture at
// the name is no longer the cropped one (changed or replaced since), so an
// undo never throws away anything but the crop's own result.
void undoCrop(const FileURL& picture, const FileURL& original, const std::optional<FileIdentity>& cropped) {
  const std::string failed = L10n::format("trash.undo.notPutBack %@", picture.lastPathComponent());
  const std::filesystem::path name(picture.path());
  if (!cropped || fileIdentity(name) != cropped) throw std::runtime_error(failed);
  // Aside under a hidden name first, so the original's name is free and the
  // crop comes back when the original cannot.
  const std::filesystem::path aside(OutputPlacement::temporarySibling(picture, picture.pathExtension()).path());
  if (tryMoveWithoutReplacing(name, aside)) throw std::runtime_error(failed);
  try {
    const std::filesystem::path trashed(original.path());
    Trash::holding(trashed).restore(trashed);
  } catch (const std::exception& error) {
    Log::file().error("Cannot put an original back from the Trash", error);
    if (const auto back = tryMoveWithoutReplacing(aside, name))
      Log::file().error("Cannot put a cropped picture back", std::system_error(back));
    throw std::runtime_error(failed);
  }
  std::error_code ignored;
  std::filesystem::remove(aside, ignored);
}

}  // namespace

ActionOutcome CropExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                    std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const FileURL& image = inputs.front();
  const std::string name = image.lastPathComponent();
  checkCancellation(stop);

  Picture picture;
  try {
    picture = ImageService::uprightImage(image);
  } catch (const std::exception& error) {
    throw ExecutionError::imageFailed(name, error.what());
  }

  std::optional<CropDecision> decision;
  if (context.panels) decision = context.panels->promptCrop(image, picture, stop);
  // The picture can be large; it is not needed once the window has closed.
  picture = Picture();
  if (!decision) {
    checkCancellation(stop);
    throw ExecutionError::cancelled();
  }

  FileURL destination;
  ImageFormat format = ImageFormat::png;
  bool overPicture = false;
  if (decision->saveAs) {
    destination = *decision->saveAs;
    format = imageFileFormat(destination);
  } else if (isOverwritable(image)) {
    destination = image;
    format = imageFileFormat(image);
    overPicture = true;
  } else {
    const std::string base = OutputPlacement::baseName(image) + " (" + L10n::string("image.suffix.cropped") + ")";
    destination = UniqueName::available(image.deletingLastPathComponent(), base, "png");
  }

  // The service never writes over its source, and the destination may be the
  // picture itself (overwrite, or the same file chosen in the save dialog):
  // crop into a hidden sibling of the destination, then put it in place, so a
  // failure leaves the destination as it was. Over the picture the original
  // goes to the Trash first, as with every overwriting action.
  const FileURL scratch = OutputPlacement::temporarySibling(destination, std::string(palvex::fileExtension(format)));
  std::optional<FileURL> trashedOriginal;
  // Over a link, the picture it leads to is cropped and the link stays.
  FileURL replaced = image;
  try {
    ImageService::Rect rect{decision->rect.x, decision->rect.y, decision->rect.width, decision->rect.height};
    ImageService::crop(image, scratch, rect, format, quality);
    if (overPicture) {
      replaced = OutputPlacement::overwrittenFile(image);
      trashedOriginal = OutputPlacement::replaceOriginal(image, scratch, context.trash);
    } else {
      OutputPlacement::placeOutput(scratch, destination);
    }
  } catch (const std::exception& error) {
    std::error_code ignored;
    std::filesystem::remove(scratch.path(), ignored);
    throw ExecutionError::imageFailed(name, userReasonOf(error));
  }

  if (context.workspace) context.workspace->revealInFinder({destination});
  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {image};
  outcome.result.outputURLs = {destination};
  if (overPicture && trashedOriginal && context.panels) {
    context.panels->offerUndo("feedback.cropped", 1,
                              [picture = replaced, original = *trashedOriginal,
                               cropped = fileIdentity(replaced.path())] { undoCrop(picture, original, cropped); });
  } else {
    outcome.feedback =
        ActionFeedback::success("feedback.cropped", 1, OutputPlacement::detail(std::nullopt, overPicture ? 1 : 0));
  }
  return outcome;
}

}  // namespace palvex
