#include "ToolsWidgets.hpp"

#include <QPushButton>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"

namespace palvex::ToolsWidgets {

QString text(std::string_view key) { return QString::fromStdString(L10n::string(key)); }

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setWordWrap(wrap);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

QPushButton* smallButton(std::string_view key, QWidget* parent, const QString& name) {
  QPushButton* button = makeButton(key, ButtonStyle::tool, parent);
  button->setFont(PalvexTypography::secondary());
  if (!name.isEmpty()) button->setObjectName(name);
  return button;
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* title = new QLabel(parent);
  title->setTextFormat(Qt::PlainText);
  title->setText(text);
  title->setFont(PalvexTypography::bodyStrong());
  return title;
}

}  // namespace palvex::ToolsWidgets
