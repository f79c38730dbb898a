#pragma once

// The small steps every window and page takes to fill its widgets: a text
// looked up by key, our own UTF-8 text as a QString, the names a widget is
// found by (its object name, the text key; its accessible name, what a screen
// reader says), and the colour a label's text is drawn in. Main thread, like
// the widgets they serve.

#include <string>
#include <string_view>

#include <QString>

class QColor;
class QLabel;
class QWidget;

namespace palvex {

// The text of `key` from the key→text table (the key itself when the table
// has none).
QString text(std::string_view key);

// Text of ours, UTF-8, as a QString. Outside text that may not be UTF-8 goes
// through lossyUTF8 first.
QString qText(const std::string& text);

// A text key as an object name.
QString keyName(std::string_view key);

// Gives `widget` the object name `key` and the accessible name `spoken`.
void name(QWidget* widget, const QString& key, const QString& spoken);

// Names `widget` after the text key `key`: the key as its object name, and
// `spoken` as its accessible name, or the text of the key when that is empty.
// Returns the widget.
template <typename Widget>
Widget* named(Widget* widget, std::string_view key, const QString& spoken = QString()) {
  name(widget, keyName(key), spoken.isEmpty() ? text(key) : spoken);
  return widget;
}

// Draws the widget's window text (a label's text) in `colour`.
void colour(QWidget* widget, const QColor& colour);

// A wrapping caption: `text` as plain text in the caption font and the
// secondary text colour.
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);

// Draws both the widget's window text and its text (what a field or list
// shows) in `colour`.
void setTextColour(QWidget* widget, const QColor& colour);

}  // namespace palvex
