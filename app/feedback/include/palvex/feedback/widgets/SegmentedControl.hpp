#pragma once

// The one segmented picker of every window and page: a row of joined
// segments of which exactly one is chosen. The chosen segment is filled with
// the accent colour and its text drawn in the highlighted-text colour; the
// others are plain buttons. Everything is drawn from the palette the control
// has at paint time, so it follows the light and dark appearances. Each
// segment is a button named by its key (objectName) with an accessible name,
// in the Tab chain; Space or a click chooses it. Main thread.

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;

namespace palvex {

class SegmentedControl : public QWidget {
  Q_OBJECT

 public:
  explicit SegmentedControl(QWidget* parent = nullptr);

  // Adds a segment at the end showing `text` as written ("&" is no mnemonic),
  // named `objectName` and read as `accessibleName` (the text when empty).
  // `id` is its identifier in group().
  QAbstractButton* addSegment(const QString& text, const QString& objectName, int id,
                              const QString& accessibleName = {});

  // Removes and deletes every segment.
  void clear();

  // The exclusive group of the segments: checkedId(), button(id), and its
  // idClicked signal for the user's choices.
  QButtonGroup* group() const { return group_; }
  // Chooses the segment `id` without signalling; an id no segment has (such
  // as -1) leaves none chosen.
  void setCurrent(int id);
  // The chosen segment's id; -1 when none is chosen.
  int current() const;

 private:
  QButtonGroup* group_;
  QHBoxLayout* row_;
};

}  // namespace palvex
