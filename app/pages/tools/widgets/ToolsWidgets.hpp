#pragma once

// Small pieces the tools page's views share. Main thread.

#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include "palvex/feedback/widgets/WidgetText.hpp"

class QPushButton;
class QWidget;

namespace palvex::ToolsWidgets {

// How strongly a label's text reads. Primary, secondary and tertiary follow
// the palette in use (light or dark); danger and warning are colours that read
// on both.
enum class Tone { primary, secondary, tertiary, danger, warning };

// A label of plain text in `font` and `tone`, wrapping when asked.
QLabel* label(const QString& text, const QFont& font, Tone tone, bool wrap, QWidget* parent = nullptr);

// A small push button showing the text of `key`; objectName is the key (or
// `name` when given), the accessible name its text.
QPushButton* smallButton(std::string_view key, QWidget* parent = nullptr, const QString& name = {});

// A bold section title.
QLabel* sectionTitle(const QString& text, QWidget* parent = nullptr);

}  // namespace palvex::ToolsWidgets
