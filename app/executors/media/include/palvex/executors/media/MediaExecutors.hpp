#pragma once

// The media actions, for the application's executor registry.

#include <memory>
#include <vector>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

// One executor per video and audio action identifier, in the registry's
// order.
std::vector<std::shared_ptr<const ActionExecutor>> mediaExecutors();

}  // namespace palvex
