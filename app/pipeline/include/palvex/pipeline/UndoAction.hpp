#pragma once

// What an action that can be undone hands to its success notice: the function
// that puts back what the action did. It runs at most once, only when the user
// presses Undo, on a worker thread (never the main thread, since it moves
// files). It throws when it could not put everything back; the exception's
// message is shown to the user.

#include <functional>

namespace palvex {

using UndoAction = std::function<void()>;

}  // namespace palvex
