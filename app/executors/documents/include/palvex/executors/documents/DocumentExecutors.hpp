#pragma once

// The executors of the archive actions, for the application's registry.

#include <memory>
#include <vector>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

// "file.compress" and "archive.info".
std::vector<std::shared_ptr<const ActionExecutor>> documentExecutors();

}  // namespace palvex
