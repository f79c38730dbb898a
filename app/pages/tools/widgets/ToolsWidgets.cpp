/*
 * Builds the tools page's labels and small buttons from the shared fonts, colours and button
 * style; a label made without a parent belongs to the caller.
 */
#include "ToolsWidgets.hpp"

#include <QPushButton>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"

namespace palvex::ToolsWidgets {

QLabel* label(const QString& text, const QFont& font, Tone tone, bool wrap, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Without this, QLabel guesses the format, and text such as "<b>x</b>" would lose its tags and
  // turn bold.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setWordWrap(wrap);
  switch (tone) {
    case Tone::primary:
      break;
    case Tone::secondary:
    case Tone::tertiary:
      // Naming a role instead of a colour lets the label follow a later palette change.
      label->setForegroundRole(QPalette::PlaceholderText);
      break;
    case Tone::danger:
    case Tone::warning: {
      // Edits a copy of the label's palette, so its other colours stay.
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, tone == Tone::danger ? PalvexColor::danger() : QColor(0xE0, 0x7B, 0x00));
      label->setPalette(palette);
      break;
    }
  }
  return label;
}

QPushButton* smallButton(std::string_view key, QWidget* parent, const QString& name) {
  QPushButton* button = makeButton(key, ButtonStyle::tool, parent);
  button->setFont(PalvexTypography::secondary());
  // An empty name keeps the one makeButton left.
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
