/*
 * Shows the result of an action as one line, a coloured symbol beside a wrapped text. The
 * constructor chooses symbol, colour and text key from the outcome, and nothing updates them
 * later, so a different outcome needs a new line, as ExtensionRepairBox does it.
 */
#include "palvex/pages/permissions/widgets/OutcomeLine.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"

namespace palvex {

namespace {

const QColor kGreen(52, 199, 89);
const QColor kOrange(255, 149, 0);

// The symbol in one colour, whatever the theme draws it in.
QPixmap tinted(std::string_view symbol, const QColor& colour, qreal ratio) {
  // The size is in logical pixels: at a ratio of 2 the pixmap holds 28 by 28 device pixels.
  QPixmap pixmap = symbolIcon(symbol).pixmap(QSize(14, 14), ratio);
  QPainter painter(&pixmap);
  // SourceIn keeps the alpha of what is already drawn and replaces its colour, so the fill takes
  // the shape of the symbol instead of covering the square.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), colour);
  return pixmap;
}

}  // namespace

OutcomeLine::OutcomeLine(PermissionCenter::Outcome outcome, std::string_view successKey, std::string_view failureKey,
                         QWidget* parent)
    : QWidget(parent), outcome_(outcome), text_(new QLabel(this)) {
  const bool succeeded = outcome == PermissionCenter::Outcome::succeeded;
  setObjectName(QStringLiteral("permissions.outcome"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* icon = new QLabel(this);
  // The object name repeats the symbol's name, which lets a lookup tell success from failure
  // without comparing pixels.
  icon->setObjectName(QString::fromLatin1(succeeded ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"));
  icon->setPixmap(tinted(succeeded ? "checkmark.circle.fill" : "exclamationmark.triangle.fill",
                         succeeded ? kGreen : kOrange, devicePixelRatioF()));
  text_->setObjectName(QStringLiteral("permissions.outcome.text"));
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setText(QString::fromStdString(L10n::string(succeeded ? successKey : failureKey)));
  text_->setFont(PalvexTypography::caption());
  text_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(text_, 1);
}

}  // namespace palvex
