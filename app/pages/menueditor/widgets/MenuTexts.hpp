#pragma once

// How the menu editor shows titles that come from the configuration, the
// action catalogue and desktop files: on one line, since a line break would
// start a second one, and in a button, check box or action with "&" shown as
// itself. Main thread.

#include <string>

#include <QString>

namespace palvex {

// `text` with its line breaks (line feeds and carriage returns) made spaces.
QString oneLine(QString text);
QString oneLine(const std::string& text);

// oneLine(`text`) with every "&" doubled, for a button, check box or action.
QString buttonText(const QString& text);
QString buttonText(const std::string& text);

}  // namespace palvex
