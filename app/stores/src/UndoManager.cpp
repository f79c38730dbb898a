/*
 * Keeps undo and redo as two stacks of closures. Running a step from one stack sets the state, so
 * that whatever the step registers while it runs lands on the opposite stack. A registration
 * outside a run goes on the undo stack and drops the redo steps.
 */
#include "palvex/stores/UndoManager.hpp"

#include <utility>

namespace palvex {

void UndoManager::registerUndo(const void* target, Action action) {
  switch (state_) {
    case State::undoing:
      redoStack_.push_back(Step{target, std::move(action)});
      break;
    case State::redoing:
      undoStack_.push_back(Step{target, std::move(action)});
      break;
    case State::normal:
      undoStack_.push_back(Step{target, std::move(action)});
      redoStack_.clear();
      break;
  }
  observers_.notify(true);
}

void UndoManager::undo() { run(undoStack_, State::undoing); }

void UndoManager::redo() { run(redoStack_, State::redoing); }

void UndoManager::run(std::vector<Step>& stack, State state) {
  if (stack.empty() || state_ != State::normal) return;
  Step step = std::move(stack.back());
  stack.pop_back();
  {
    // The destructor puts the state back even when the action throws. Without that, the guard at
    // the top would turn later undo and redo calls into no-ops.
    struct Restore {
      State& state;
      ~Restore() { state = State::normal; }
    } restore{state_};
    state_ = state;
    step.action();
  }
  observers_.notify(true);
}

void UndoManager::removeAllActions() {
  undoStack_.clear();
  redoStack_.clear();
  observers_.notify(true);
}

void UndoManager::removeAllActions(const void* target) {
  std::erase_if(undoStack_, [target](const Step& step) { return step.target == target; });
  std::erase_if(redoStack_, [target](const Step& step) { return step.target == target; });
  observers_.notify(true);
}

}  // namespace palvex
