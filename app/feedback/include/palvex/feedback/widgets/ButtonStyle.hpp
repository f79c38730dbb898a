#pragma once

// The two looks of push buttons in option windows and settings pages:
// - `tool`: an ordinary bordered push button;
// - `primary`: the window's default button (Return presses it in a dialog),
//   filled with the accent colour with the highlighted-text colour on it, in
//   the colours of the palette it is drawn with.
// Main thread.

#include <string_view>

#include <QString>

class QPushButton;
class QWidget;

namespace palvex {

enum class ButtonStyle { tool, primary };

// Gives `button` the look of `style`; applying `tool` to a primary button
// makes it ordinary again.
void applyButtonStyle(QPushButton& button, ButtonStyle style);

// A push button showing the text of `textKey` in `style`; its objectName is
// the key and its accessible name the text.
QPushButton* makeButton(std::string_view textKey, ButtonStyle style, QWidget* parent = nullptr);

// `text` with every "&" doubled, so that a button shows it as written instead
// of taking the next letter as its mnemonic.
QString mnemonicEscaped(const QString& text);

}  // namespace palvex
