#include "palvex/executors/documents/DocumentExecutors.hpp"

#include "palvex/executors/documents/ArchiveInfoExecutor.hpp"
#include "palvex/executors/documents/CompressExecutor.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> documentExecutors() {
  return {
      std::make_shared<CompressExecutor>(),
      std::make_shared<ArchiveInfoExecutor>(),
  };
}

}  // namespace palvex
