#pragma once

// Undo and redo stacks for the settings pages. An undo action is expected to
// make the opposite change through the same path as any other change, and so
// to register its own undo: registered while undoing, it becomes the redo;
// registered while redoing, it becomes the undo again. A plain registration
// clears the redo stack. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "palvex/stores/Observers.hpp"

namespace palvex {

class UndoManager {
 public:
  using Action = std::function<void()>;

  // Records one step. `target` names the object the action works on, so that
  // the object can withdraw its steps before it goes away.
  void registerUndo(const void* target, Action action);

  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  bool isUndoing() const { return state_ == State::undoing; }
  bool isRedoing() const { return state_ == State::redoing; }

  // Runs the newest undo (or redo) step, if any; it is removed before it runs.
  // An exception from the step reaches the caller.
  void undo();
  void redo();

  void removeAllActions();
  void removeAllActions(const void* target);

  // Called after every change of the stacks (a registration, an undo or
  // redo that ran, a removal), so that commands can follow canUndo and
  // canRedo.
  [[nodiscard]] Observation observe(std::function<void()> callback) {
    return observers_.add([callback = std::move(callback)](const bool&) { callback(); });
  }

 private:
  enum class State { normal, undoing, redoing };
  struct Step {
    const void* target;
    Action action;
  };
  void run(std::vector<Step>& stack, State state);

  std::vector<Step> undoStack_;
  std::vector<Step> redoStack_;
  State state_ = State::normal;
  Observers<bool> observers_;
};

}  // namespace palvex
