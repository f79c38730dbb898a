#pragma once

// Which executor carries out each runnable action identifier. Each family of
// executors hands the registry its executors when the application builds it;
// the coordinator asks it for the executor of every request. Script actions,
// whose identifiers are "custom." followed by a UUID, are not filed: the
// registry builds a script-action runner for each such request, which finds
// its action by UUID through the lookup it is given and decides itself what
// happens when the action is missing or switched off.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/CustomAction.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

class ExecutorRegistry {
 public:
  // Finds a user script action by its UUID, enabled or not; none when there is
  // no such action. Callable from any thread; may block while it asks the
  // main thread.
  using CustomLookup = std::function<std::optional<CustomAction>(const UUID&)>;
  // Builds the runner of one "custom." identifier over the lookup.
  using ScriptRunnerFactory =
      std::function<std::shared_ptr<const ActionExecutor>(const ActionID&, const CustomLookup&)>;

  // How script actions are run: both parts are needed.
  struct ScriptActions {
    CustomLookup lookup;
    ScriptRunnerFactory makeRunner;
  };

  // Files each executor under its actionID(), in list order; a later executor
  // with an identifier already present replaces the earlier one. Null entries
  // are skipped. Without script actions, every "custom." identifier the list
  // does not hold answers none.
  explicit ExecutorRegistry(const std::vector<std::shared_ptr<const ActionExecutor>>& executors,
                            std::optional<ScriptActions> scriptActions = std::nullopt);

  // The executor filed under the identifier; otherwise, for an identifier that
  // begins with "custom." while script actions are set, a new runner for that
  // identifier, whatever follows the prefix; otherwise null. Never throws
  // (unless the runner factory does); callable from any thread.
  std::shared_ptr<const ActionExecutor> operator[](const ActionID& id) const;

  // The filed identifiers, sorted.
  std::vector<ActionID> identifiers() const;
  const std::optional<ScriptActions>& scriptActions() const { return scriptActions_; }

 private:
  std::map<ActionID, std::shared_ptr<const ActionExecutor>> executors_;
  std::optional<ScriptActions> scriptActions_;
};

}  // namespace palvex
