#include "palvex/executors/images/CropExecutor.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "palvex/executors/images/ImageFileFormat.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex {

namespace {

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The kind a picture file keeps when it is written again, from its
// extension: anything the crop cannot write in its own kind (GIF, BMP, WebP,
// no extension) becomes PNG.
bool isOverwritable(const FileURL& file) {
  const std::string extension = lowercased(file.pathExtension());
  return std::find(std::begin(CropExecutor::overwritableExtensions), std::end(CropExecutor::overwritableExtensions),
                   extension) != std::end(CropExecutor::overwritableExtensions);
}

std::string reasonOf(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
  return error.what();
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
  if (decision->saveAs) {
    destination = *decision->saveAs;
    format = imageFileFormat(destination);
  } else if (isOverwritable(image)) {
    destination = image;
    format = imageFileFormat(image);
  } else {
    const std::string base = OutputPlacement::baseName(image) + " (" + L10n::string("image.suffix.cropped") + ")";
    destination = UniqueName::available(image.deletingLastPathComponent(), base, "png");
  }

  // The service never writes over its source, and the destination may be the
  // picture itself (overwrite, or the same file chosen in the save dialog):
  // crop into a hidden sibling of the destination, then rename it over the
  // destination in one step, so a failure leaves the destination as it was.
  const FileURL scratch = OutputPlacement::temporarySibling(destination, std::string(palvex::fileExtension(format)));
  try {
    ImageService::Rect rect{decision->rect.x, decision->rect.y, decision->rect.width, decision->rect.height};
    ImageService::crop(image, scratch, rect, format, quality);
    OutputPlacement::placeOutput(scratch, destination);
  } catch (const std::exception& error) {
    std::error_code ignored;
    std::filesystem::remove(scratch.path(), ignored);
    throw ExecutionError::imageFailed(name, reasonOf(error));
  }

  if (context.workspace) context.workspace->revealInFinder({destination});
  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {image};
  outcome.result.outputURLs = {destination};
  outcome.feedback = ActionFeedback::success("feedback.cropped", 1);
  return outcome;
}

}  // namespace palvex
