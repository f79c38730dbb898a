#include "palvex/executors/images/ImageExecutors.hpp"

#include "palvex/executors/images/CropExecutor.hpp"
#include "palvex/executors/images/ImageUpscaleExecutor.hpp"
#include "palvex/executors/images/OCRExecutor.hpp"
#include "palvex/executors/images/ReadQRCodeExecutor.hpp"
#include "palvex/executors/images/RemoveBackgroundExecutor.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> imageExecutors() {
  std::vector<std::shared_ptr<const ActionExecutor>> executors;
  executors.push_back(std::make_shared<ImageUpscaleExecutor>());
  executors.push_back(std::make_shared<OCRExecutor>());
  executors.push_back(std::make_shared<CropExecutor>());
  executors.push_back(std::make_shared<RemoveBackgroundExecutor>());
  executors.push_back(std::make_shared<ReadQRCodeExecutor>());
  return executors;
}

}  // namespace palvex
