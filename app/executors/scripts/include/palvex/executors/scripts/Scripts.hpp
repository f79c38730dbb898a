#pragma once

// The script family: the runner of the user's script actions. It files no
// fixed identifiers; the registry makes a CustomActionExecutor for every
// "custom.<UUID>" request through the pair returned here.

#include "palvex/executors/scripts/CustomActionExecutor.hpp"
#include "palvex/pipeline/ExecutorRegistry.hpp"

namespace palvex {

// How the registry runs script actions: `lookup` (which the application
// answers from its store of script actions) and a factory that makes a
// CustomActionExecutor for the requested identifier over the lookup it is
// handed.
ExecutorRegistry::ScriptActions scriptActions(ExecutorRegistry::CustomLookup lookup);

}  // namespace palvex
