/*
 * Helpers that turn keys and standard strings into Qt text, and that name and colour widgets by
 * changing a copy of their palette, which leaves the other roles as they were.
 */
#include "palvex/feedback/widgets/WidgetText.hpp"

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"

namespace palvex {

QString text(std::string_view key) { return QString::fromStdString(L10n::string(key)); }

QString qText(const std::string& text) { return QString::fromStdString(text); }

// The length is passed along because a string view need not end in a null character.
QString keyName(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

void name(QWidget* widget, const QString& key, const QString& spoken) {
  widget->setObjectName(key);
  widget->setAccessibleName(spoken);
}

void colour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Markup in the text is shown literally.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(PalvexTypography::caption());
  colour(label, PalvexColor::text2());
  return label;
}

// Sets Text besides WindowText: labels draw with the latter, entry fields with the former.
void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

}  // namespace palvex
