#include "palvex/executors/images/ImageExecutors.hpp"

#include "palvex/executors/images/ImageUpscaleExecutor.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> imageExecutors() {
  std::vector<std::shared_ptr<const ActionExecutor>> executors;
  executors.push_back(std::make_shared<ImageUpscaleExecutor>());
  return executors;
}

}  // namespace palvex
