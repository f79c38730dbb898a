#pragma once

// How prompt and option windows and the notice panels hold their content.
//
// - A prompt panel is a small titled window that floats above the others and
//   has only a close button: it cannot be minimised, maximised or resized, and
//   closing it only hides it (whoever made it decides when it goes).
// - `install` makes a widget the only content of a window and keeps the window
//   the size that content asks for (its size hint) for as long as both live: a
//   section shown or hidden or a longer text resizes the window, whose
//   top-left corner stays where it is. A window is never made larger than the
//   available area of its screen.
// - Windows are opened on a later turn of the event loop, never inside the
//   event or update that asks for them (`presentFromRunLoop`).
//
// Main thread only.

#include <functional>

#include <QSize>

class QDialog;
class QScreen;
class QString;
class QWidget;

namespace palvex::HostedContent {

// The available size when a window has no screen.
inline constexpr QSize sizeWithoutScreen{1440, 900};

// A new prompt panel titled `title`, shown as plain text. It is not shown;
// the caller installs content, places and opens it, and deletes it.
QDialog* makePromptPanel(const QString& title, QWidget* parent = nullptr);

// Makes `content` the only content of `window` (which takes ownership of it;
// content installed before is deleted) and gives the window the content's
// size hint, bounded by its screen. From then on each change of the size hint
// resizes the window and keeps its top-left corner. A size hint that is not
// positive in both dimensions, or equal to the window's size, changes nothing.
void install(QWidget* content, QWidget& window);

// `wanted` bounded by the available geometry of `screen` (by
// `sizeWithoutScreen` when there is none).
QSize boundedSize(const QSize& wanted, const QScreen* screen);

// Runs `work` once on a later turn of the main event loop; never before this
// call returns.
void presentFromRunLoop(std::function<void()> work);

// The size `widget` asks for (its size hint, once it is polished): the size
// of a borderless notice panel made for it.
QSize measure(QWidget& widget);

}  // namespace palvex::HostedContent
