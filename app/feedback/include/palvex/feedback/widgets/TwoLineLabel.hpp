#pragma once

// A title with an optional second line below it, left-aligned, one pixel
// apart: the title in the body font (medium weight when asked), the subtitle
// in the caption font and the secondary text colour. An empty subtitle is not
// shown, so the label is then one line high. Both texts are shown as plain
// text exactly as given (callers pass texts already looked up). Main thread.

#include <QWidget>

class QLabel;

namespace palvex {

class TwoLineLabel : public QWidget {
  Q_OBJECT

 public:
  enum class TitleWeight { regular, medium };

  explicit TwoLineLabel(const QString& title, const QString& subtitle = {},
                        TitleWeight titleWeight = TitleWeight::regular, QWidget* parent = nullptr);

  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }

 private:
  QLabel* title_;
  QLabel* subtitle_;
};

}  // namespace palvex
