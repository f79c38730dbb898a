#include "palvex/executors/images/ImageExecutors.hpp"

#include "palvex/executors/images/ImageExecutor.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> imageExecutors() {
  using Kind = ImageExecutor::Kind;
  std::vector<std::shared_ptr<const ActionExecutor>> executors;
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.compress"), Kind::compress));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.batchCompress"), Kind::compress));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.resize"), Kind::resize));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.batchResize"), Kind::resize));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.convert"), Kind::convert));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.batchConvert"), Kind::convert));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.rotate"), Kind::rotate));
  executors.push_back(std::make_shared<ImageExecutor>(ActionID("image.stripMetadata"), Kind::strip));
  return executors;
}

}  // namespace palvex
