#pragma once

// One group of a settings form: a header line, a rounded card holding the
// rows, and a footer line under it in the caption font. An empty header or
// footer is left out. Main thread.

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace palvex {

class SettingsSection : public QWidget {
  Q_OBJECT

 public:
  SettingsSection(const QString& header, const QString& footer, QWidget* parent = nullptr);

  // Where the rows go, inside the card.
  QVBoxLayout* rows() const { return rows_; }
  QWidget* card() const { return card_; }

  // A row of the card: `title` on the leading side, `content` on the
  // trailing side.
  QWidget* addLabelledRow(const QString& title, QWidget* content);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColours();

  QLabel* header_ = nullptr;
  QLabel* footer_ = nullptr;
  QWidget* card_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

}  // namespace palvex
