/*
 * Flattens titles to one line and escapes them for buttons; the std::string overloads convert from
 * UTF-8 and hand on to the QString ones.
 */
#include "MenuTexts.hpp"

#include "palvex/feedback/widgets/ButtonStyle.hpp"

namespace palvex {

QString oneLine(QString text) {
  // A "\r\n" pair becomes two spaces, as each character is replaced on its own.
  return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

QString oneLine(const std::string& text) { return oneLine(QString::fromStdString(text)); }

QString buttonText(const QString& text) { return mnemonicEscaped(oneLine(text)); }

QString buttonText(const std::string& text) { return buttonText(QString::fromStdString(text)); }

}  // namespace palvex
