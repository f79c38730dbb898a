#pragma once

// Ties an option window's panel to the prompt it answers, the one way every
// option window does it:
// - the prompt's window closer hides the panel and deletes it later; a panel
//   already gone is left alone;
// - when the panel ends (accepted, rejected by Cancel or Escape, or closed
//   with its close box) the prompt gets the panel's value if it was
//   accepted, none otherwise, and the panel is taken down. A panel answers
//   only the prompt it was bound to, and only the first end counts.
// Main thread.

#include <functional>
#include <memory>
#include <optional>

#include "palvex/feedback/PendingPrompt.hpp"

class QDialog;
class QPoint;
class QRect;
class QSize;
class QWidget;

namespace palvex {

// `deliver` is called once, with whether the panel was accepted.
void bindPromptPanel(const std::shared_ptr<AnyPendingPrompt>& prompt, QDialog* panel,
                     std::function<void(bool accepted)> deliver);

// `value` is read when the panel is accepted.
template <typename Answer>
void bindPromptPanel(const std::shared_ptr<PendingPrompt<Answer>>& prompt, QDialog* panel,
                     std::function<std::optional<Answer>()> value) {
  bindPromptPanel(std::static_pointer_cast<AnyPendingPrompt>(prompt), panel,
                  [prompt, value = std::move(value)](bool accepted) {
                    prompt->answer(accepted && value ? value() : std::nullopt);
                  });
}

// Return and Enter press the panel's default button also while the focus is
// on one of its check boxes or radio buttons, whatever the desktop's theme
// lets those keys do to a focused button. Once per panel; showPromptPanel()
// does it.
void returnTakesDefaultButton(QDialog& panel);

// Shows the panel without a nested event loop, raised and activated, placed
// as placePrompt() does, with returnTakesDefaultButton(). (A Wayland compositor may refuse to move the
// keyboard focus to it.)
void showPromptPanel(QDialog& panel);

// Several requests may wait for the user at once: each prompt window opens
// centred on the screen under the pointer, moved down and right by one step
// for every prompt window already showing, so each one can be seen. Call it
// before the window is shown; the window counts as a prompt from then on.
void placePrompt(QWidget& window);

// Where the prompt window of `size` opens in `area` when `showing` prompt
// windows are up: the centre, moved by `showing` steps of 28 pixels down and
// right, starting over at the centre where the next step would leave the area.
QPoint cascadedPromptPosition(const QSize& size, const QRect& area, int showing);

}  // namespace palvex
