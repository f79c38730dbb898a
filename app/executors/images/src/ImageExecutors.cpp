#include "palvex/executors/images/ImageExecutors.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> imageExecutors() {
  std::vector<std::shared_ptr<const ActionExecutor>> executors;
  return executors;
}

}  // namespace palvex
