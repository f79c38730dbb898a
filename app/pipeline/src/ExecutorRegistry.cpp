/*
 * Finds the executor for an action: the registered ones by identifier, then a runner made on
 * demand for custom actions.
 */
#include "palvex/pipeline/ExecutorRegistry.hpp"

namespace palvex {

ExecutorRegistry::ExecutorRegistry(const std::vector<std::shared_ptr<const ActionExecutor>>& executors,
                                   std::optional<ScriptActions> scriptActions)
    : scriptActions_(std::move(scriptActions)) {
  for (const auto& executor : executors) {
    // Null entries are skipped, and of two executors with the same identifier the later one wins.
    if (executor) executors_.insert_or_assign(executor->actionID(), executor);
  }
}

std::shared_ptr<const ActionExecutor> ExecutorRegistry::operator[](const ActionID& id) const {
  if (auto it = executors_.find(id); it != executors_.end()) return it->second;
  // Reached only when nothing is registered under the identifier. The runner is not stored, so
  // each lookup makes a new one.
  if (id.isCustom() && scriptActions_ && scriptActions_->makeRunner) {
    return scriptActions_->makeRunner(id, scriptActions_->lookup);
  }
  return nullptr;
}

// Lists registered executors only; custom actions served by makeRunner do not appear.
std::vector<ActionID> ExecutorRegistry::identifiers() const {
  std::vector<ActionID> ids;
  ids.reserve(executors_.size());
  for (const auto& [id, executor] : executors_) ids.push_back(id);
  return ids;
}

}  // namespace palvex
