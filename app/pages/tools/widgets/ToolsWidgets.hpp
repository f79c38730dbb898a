#pragma once

// Small pieces the tools page's views share. Main thread.

#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QPushButton;
class QWidget;

namespace palvex::ToolsWidgets {

QString text(std::string_view key);
QString fromUtf8(const std::string& text);

// A label of plain text in `font` and `color`, wrapping when asked.
QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent = nullptr);

// A small push button showing the text of `key`; objectName is the key (or
// `name` when given), the accessible name its text.
QPushButton* smallButton(std::string_view key, QWidget* parent = nullptr, const QString& name = {});

// A bold section title.
QLabel* sectionTitle(const QString& text, QWidget* parent = nullptr);

}  // namespace palvex::ToolsWidgets
