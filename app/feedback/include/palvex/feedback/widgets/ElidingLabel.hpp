#pragma once

// Outside text (file names, paths) on one line: control characters made
// spaces, and a label that prefers its whole text and shows it elided when
// the layout gives it less room. Plain text only. Main thread.

#include <QLabel>
#include <QString>

namespace palvex {

// Outside text as one plain run: line breaks, tabs and other control
// characters become spaces, so a name cannot add lines of its own.
QString singleLineText(const QString& text);

class ElidingLabel : public QLabel {
 public:
  explicit ElidingLabel(const QString& text, QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

  void setFullText(const QString& text);
  const QString& fullText() const { return fullText_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateShownText();
  QString fullText_;
  Qt::TextElideMode mode_;
};

}  // namespace palvex
