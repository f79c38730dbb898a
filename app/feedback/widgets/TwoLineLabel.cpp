#include "palvex/feedback/widgets/TwoLineLabel.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "palvex/feedback/widgets/DesignConstants.hpp"

namespace palvex {

TwoLineLabel::TwoLineLabel(const QString& title, const QString& subtitle, TitleWeight titleWeight, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), subtitle_(new QLabel(subtitle, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);

  title_->setTextFormat(Qt::PlainText);
  QFont titleFont = PalvexTypography::body();
  if (titleWeight == TitleWeight::medium) titleFont.setWeight(QFont::Medium);
  title_->setFont(titleFont);
  layout->addWidget(title_);

  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setFont(PalvexTypography::caption());
  // The secondary text colour is the palette's placeholder colour; naming the
  // role keeps the line in step when the palette changes.
  subtitle_->setForegroundRole(QPalette::PlaceholderText);
  subtitle_->setVisible(!subtitle.isEmpty());
  layout->addWidget(subtitle_);
}

}  // namespace palvex
