/*
 * Builds the executors for the image actions, each under its own action ID, and returns them as
 * one list. The ImageExecutor entries differ by ID and Kind, and the upscaler is also given a
 * callback that leads its results to the outside PNG tools.
 */
#include "palvex/executors/images/ImageExecutors.hpp"

#include "palvex/executors/images/CropExecutor.hpp"
#include "palvex/executors/images/ImageExecutor.hpp"
#include "palvex/executors/images/ImageToolCompressor.hpp"
#include "palvex/executors/images/ImageUpscaleExecutor.hpp"
#include "palvex/executors/images/OCRExecutor.hpp"
#include "palvex/executors/images/ReadQRCodeExecutor.hpp"
#include "palvex/executors/images/RemoveBackgroundExecutor.hpp"
#include "palvex/pipeline/upscale/CustomUpscaleModels.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> imageExecutors() {
  using Kind = ImageExecutor::Kind;
  std::vector<std::shared_ptr<const ActionExecutor>> executors;
  // A single action and its batch twin share a Kind, since execute() takes any number of inputs.
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.compress"), Kind::compress));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.batchCompress"), Kind::compress));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.resize"), Kind::resize));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.batchResize"), Kind::resize));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.convert"), Kind::convert));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.batchConvert"), Kind::convert));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.rotate"), Kind::rotate));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.stripMetadata"), Kind::strip));
  // "Compress after" of an upscale goes through the same outside tools as
  // the compress action, at the quality the upscaler's results get.
  ImageUpscaleExecutor::Options upscale;
  upscale.customModelsRoot = CustomUpscaleModels::defaultRoot();
  upscale.toolCompressor = [](const FileURL& png, const FileURL& scratch, const InstalledTools& tools,
                              std::stop_token stop) {
    // False tells the upscaler that no tool wrote `scratch`, for example because none is installed
    // or the file is not a PNG. The quality has to stay below 1.0 for a tool to be tried; with
    // pngquant, 0.95 gives the range 70 to 95.
    return ImageToolCompressor::compress(png, scratch, ImageFormat::png, 0.95, tools, std::move(stop)).has_value();
  };
  // The options are moved away here, so they must be complete by now.
  executors.push_back(std::make_shared<ImageUpscaleExecutor>(std::move(upscale)));
  executors.push_back(std::make_shared<OCRExecutor>());
  executors.push_back(std::make_shared<CropExecutor>());
  executors.push_back(std::make_shared<RemoveBackgroundExecutor>());
  executors.push_back(std::make_shared<ReadQRCodeExecutor>());
  return executors;
}

}  // namespace palvex
