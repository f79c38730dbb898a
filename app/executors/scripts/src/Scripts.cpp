/*
 * Pairs a lookup of stored actions with a factory that makes one shared, immutable
 * CustomActionExecutor for the identifier it is given.
 */
#include "palvex/executors/scripts/Scripts.hpp"

#include <memory>

namespace palvex {

ExecutorRegistry::ScriptActions scriptActions(ExecutorRegistry::CustomLookup lookup) {
  return {std::move(lookup),
          [](const ActionID& id, const ExecutorRegistry::CustomLookup& registryLookup) {
            return std::make_shared<const CustomActionExecutor>(id, registryLookup);
          }};
}

}  // namespace palvex
