#pragma once

// The picture actions, for the application's executor registry.

#include <memory>
#include <vector>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> imageExecutors();

}  // namespace palvex
