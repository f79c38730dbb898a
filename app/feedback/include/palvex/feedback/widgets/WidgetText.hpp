#pragma once

// The small steps every window and page takes to fill its widgets: a text
// looked up by key, our own UTF-8 text as a QString, and the colour a label's
// text is drawn in. Main thread, like the widgets they serve.

#include <string>
#include <string_view>

class QColor;
class QString;
class QWidget;

namespace palvex {

// The text of `key` from the key→text table (the key itself when the table
// has none).
QString text(std::string_view key);

// Text of ours, UTF-8, as a QString. Outside text that may not be UTF-8 goes
// through lossyUTF8 first.
QString qText(const std::string& text);

// Draws the widget's window text (a label's text) in `colour`.
void colour(QWidget* widget, const QColor& colour);

// Draws both the widget's window text and its text (what a field or list
// shows) in `colour`.
void setTextColour(QWidget* widget, const QColor& colour);

}  // namespace palvex
