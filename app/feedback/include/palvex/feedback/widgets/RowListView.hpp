#pragma once

// The list of a settings page whose rows are small widgets with real controls
// (switches, buttons) over a list kept by a store. The list holds no data of
// its own: `reload()` builds one row widget per entry from the callbacks, so
// the page calls it whenever its store changes.
//
// Reordering goes through the model: a row is dragged by its empty area (not
// by its controls), and a drop hands the dragged row's offset and the
// destination offset (counted before the move) to `move`; with the focus in a
// row, Alt+Up and Alt+Down move it by one place the same way and keep the
// focus on the same control. Delete asks `remove` about the focused row and
// Return `activate`, when given. The list itself takes no focus: Tab goes
// from control to control. Main thread.

#include <cstddef>
#include <functional>
#include <set>

#include <QAbstractListModel>
#include <QListView>

namespace palvex {

class RowListView final : public QListView {
  Q_OBJECT

 public:
  struct Rows {
    std::function<int()> count;
    // A new widget for the entry at `row`; the list owns it.
    std::function<QWidget*(int row)> make;
    // Moves the entries at `offsets` before the one at `destination`
    // (positions before the move); none: no reordering.
    std::function<void(const std::set<std::size_t>& offsets, std::size_t destination)> move;
    std::function<void(int row)> remove;
    std::function<void(int row)> activate;
  };

  explicit RowListView(Rows rows, QWidget* parent = nullptr);

  // Builds the rows anew from the callbacks.
  void reload();
  // The widget of the row at `row`; null when there is none.
  QWidget* rowWidget(int row) const;
  // The row whose widget holds `widget`; -1 when none does.
  int rowOf(const QWidget* widget) const;
  // Moves the row by `delta` places (Alt+Up/Down), keeping the focus on the
  // control named `focusName` in its new place.
  void moveRow(int row, int delta, const QString& focusName = {});

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Model;
  void startDrag(int row);

  Rows rows_;
  Model* model_;
  QPoint pressPosition_;
  int pressedRow_ = -1;
};

}  // namespace palvex
