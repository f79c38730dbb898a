#pragma once

// What a toast shows, and the surface that shows it. The presenter decides
// what a toast says, how long it stays and what its Undo button does; a
// display only draws one toast at a time (ToastPanel in the application, a
// recording double in tests).

#include <functional>
#include <optional>
#include <string>

namespace palvex {

struct ToastContent {
  // The first line, at most two lines on screen.
  std::string text;
  // The second line, one line on screen; an empty detail still takes its line.
  std::optional<std::string> detail;
  // A symbol name for symbolIcon ("checkmark.circle", …).
  std::string symbol;
  // The error look: the symbol in the danger colour.
  bool isError = false;

  bool operator==(const ToastContent&) const = default;
};

class ToastDisplay {
 public:
  virtual ~ToastDisplay() = default;

  // Shows `content` in place of whatever toast is on screen. With a non-null
  // `undoPressed` the toast has an Undo button that calls it (on the main
  // thread); without, the toast takes no clicks. Main thread.
  virtual void showToast(const ToastContent& content, std::function<void()> undoPressed) = 0;
  // Takes the toast off screen; nothing when none is shown. Main thread.
  virtual void hideToast() = 0;
};

}  // namespace palvex
