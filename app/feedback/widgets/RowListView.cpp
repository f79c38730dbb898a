/*
 * Shows entries as live row widgets that can be reordered by dragging or by keys. The model keeps
 * no entries: it asks the Rows callbacks for the count and turns a drop into a call of their move
 * callback. The rows have no widgets until reload() makes them, and it has to run again whenever
 * the entries change. Mouse events go to the row widgets rather than to the view, so an event
 * filter on each row notices the drag and starts it.
 */
#include "palvex/feedback/widgets/RowListView.hpp"

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>

namespace palvex {

namespace {

const QString kRowType = QStringLiteral("application/x-palvex-row");

}  // namespace

// The list's rows as an item model: one item per entry, carrying only its
// height, and the drag-and-drop traffic, which becomes the store's move.
class RowListView::Model final : public QAbstractListModel {
 public:
  explicit Model(RowListView& view) : QAbstractListModel(&view), view_(view) {}

  // The reset makes the view discard its old index widgets. reload() passes empty work because the
  // entries live outside the model.
  void reset(std::function<void()> work) {
    beginResetModel();
    work();
    endResetModel();
  }

  int rowCount(const QModelIndex& parent) const override {
    // The list is flat, so a valid parent has no rows. A missing count callback reads as an empty
    // list.
    return parent.isValid() || !view_.rows_.count ? 0 : view_.rows_.count();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::SizeHintRole) {
      const QWidget* row = view_.rowWidget(index.row());
      // The 40 stands in while a row has no widget, as between the reset in reload() and the
      // setting of the new widgets.
      return QSize(0, row ? row->sizeHint().height() : 40);
    }
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // The invalid index, meaning the space past the rows, also accepts drops; that is how an entry
    // can be dropped at the end.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (index.isValid() && view_.rows_.move) flags |= Qt::ItemIsDragEnabled;
    return flags;
  }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override { return {kRowType}; }
  QMimeData* mimeData(const QModelIndexList& indexes) const override {
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    // Only row numbers travel, so they mean something only against the order the list had when the
    // drag began.
    for (const QModelIndex& index : indexes) stream << index.row();
    auto* data = new QMimeData();
    data->setData(kRowType, encoded);
    return data;
  }
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) override {
    if (action != Qt::MoveAction || !data || !data->hasFormat(kRowType) || !view_.rows_.move) return false;
    QDataStream stream(data->data(kRowType));
    // The set sorts the offsets and removes duplicates before they reach the move callback.
    std::set<std::size_t> offsets;
    const int count = rowCount({});
    while (!stream.atEnd()) {
      int offset = -1;
      stream >> offset;
      if (offset >= 0 && offset < count) offsets.insert(static_cast<std::size_t>(offset));
    }
    if (offsets.empty()) return false;
    // On an item: before it. Past the last item (or nowhere): at the end.
    int destination = row >= 0 ? row : parent.isValid() ? parent.row() : count;
    destination = std::clamp(destination, 0, count);
    // The destination counts positions before the move: with three rows, dropping row 0 past the
    // end calls move({0}, 3).
    view_.rows_.move(offsets, static_cast<std::size_t>(destination));
    // The store moved the entries and the page rebuilt the rows: the view must
    // not remove anything itself.
    return false;
  }

 private:
  RowListView& view_;
};

// The model is made while the view is still under construction, which works because its
// constructor only stores the reference.
RowListView::RowListView(Rows rows, QWidget* parent)
    : QListView(parent), rows_(std::move(rows)), model_(new Model(*this)) {
  setModel(model_);
  // Focus stays with the controls inside the rows, which the row shortcuts depend on.
  setFocusPolicy(Qt::NoFocus);
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Rows may differ in height, so the view has to ask for each one's size.
  setUniformItemSizes(false);
  setFrameShape(QFrame::StyledPanel);
  if (rows_.move) {
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
  }
}

// Rebuilds all the row widgets from the callbacks. A row whose widget comes back null stays in the
// list, but without shortcuts or dragging.
void RowListView::reload() {
  model_->reset([] {});
  const int count = model_->rowCount({});
  for (int row = 0; row < count; ++row) {
    QWidget* widget = rows_.make ? rows_.make(row) : nullptr;
    if (!widget) continue;
    widget->setAutoFillBackground(false);
    // Presses that a child control accepts never reach the row widget, so only those left over can
    // start a drag.
    widget->installEventFilter(this);
    auto shortcut = [this, widget](const QKeySequence& keys, std::function<void(int)> action) {
      auto* shortcut = new QShortcut(keys, widget);
      // The keys work only while the focus is inside this row, so the same keys on the other rows
      // do not become ambiguous.
      shortcut->setContext(Qt::WidgetWithChildrenShortcut);
      connect(shortcut, &QShortcut::activated, this, [this, widget, action] {
        // The row is looked up when the key is pressed, not when the shortcut is made; a widget
        // that is no longer a row gives -1 and nothing happens.
        const int at = rowOf(widget);
        if (at >= 0) action(at);
      });
    };
    if (rows_.move) {
      shortcut(QKeySequence(Qt::ALT | Qt::Key_Up), [this](int at) {
        // The name is read before the move, because rebuilding the rows replaces the focused
        // control. moveRow() then looks for a control of that name in the new row.
        const QWidget* focus = QApplication::focusWidget();
        moveRow(at, -1, focus ? focus->objectName() : QString());
      });
      shortcut(QKeySequence(Qt::ALT | Qt::Key_Down), [this](int at) {
        const QWidget* focus = QApplication::focusWidget();
        moveRow(at, 1, focus ? focus->objectName() : QString());
      });
    }
    if (rows_.remove) shortcut(QKeySequence(Qt::Key_Delete), rows_.remove);
    if (rows_.activate) {
      shortcut(QKeySequence(Qt::Key_Return), rows_.activate);
      shortcut(QKeySequence(Qt::Key_Enter), rows_.activate);
    }
    // The view takes ownership of the widget here.
    setIndexWidget(model_->index(row), widget);
  }
  // The rows' heights come from their new widgets.
  doItemsLayout();
  // The size hint is the sum of the row heights, so the parent layout must ask for it again.
  updateGeometry();
}

QWidget* RowListView::rowWidget(int row) const {
  if (row < 0 || row >= model_->rowCount({})) return nullptr;
  return indexWidget(model_->index(row));
}

// Accepts the row widget itself or a widget nested in it at any depth.
int RowListView::rowOf(const QWidget* widget) const {
  const int count = model_->rowCount({});
  for (int row = 0; row < count; ++row) {
    const QWidget* rowWidget = this->rowWidget(row);
    if (rowWidget && (rowWidget == widget || rowWidget->isAncestorOf(widget))) return row;
  }
  return -1;
}

void RowListView::moveRow(int row, int delta, const QString& focusName) {
  const int count = model_->rowCount({});
  const int target = row + delta;
  if (!rows_.move || row < 0 || row >= count || target < 0 || target >= count) return;
  // The destination counts positions before the move: one further down means
  // before the entry after the next one.
  const int destination = delta > 0 ? target + 1 : target;
  // Row 1 going down has target 2 and destination 3; going up, both are 0.
  rows_.move({static_cast<std::size_t>(row)}, static_cast<std::size_t>(destination));
  // Looked up only after the move, so that this is the rebuilt widget at the entry's new place.
  if (QWidget* moved = rowWidget(target)) {
    QWidget* focus = focusName.isEmpty() ? nullptr : moved->findChild<QWidget*>(focusName);
    if (focus) focus->setFocus(Qt::OtherFocusReason);
    scrollTo(model_->index(target));
  }
}

QSize RowListView::sizeHint() const {
  int height = 2 * frameWidth();
  const int count = model_->rowCount({});
  for (int row = 0; row < count; ++row) height += sizeHintForRow(row);
  // An empty list still gets four pixels inside its frame.
  return {QListView::sizeHint().width(), std::max(height, 2 * frameWidth() + 4)};
}

// Asks for at most 160 pixels of height; a longer list can be squeezed to that and scrolls.
QSize RowListView::minimumSizeHint() const { return {120, std::min(sizeHint().height(), 160)}; }

bool RowListView::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget && rows_.move) {
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        pressPosition_ = mouse->position().toPoint();
        pressedRow_ = rowOf(widget);
      }
    } else if (event->type() == QEvent::MouseMove) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if ((mouse->buttons() & Qt::LeftButton) && pressedRow_ >= 0 &&
          (mouse->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag starts, since the drag runs its own event loop and a further
        // move event would otherwise start a second one.
        const int row = std::exchange(pressedRow_, -1);
        startDrag(row);
        return true;
      }
    } else if (event->type() == QEvent::MouseButtonRelease) {
      pressedRow_ = -1;
    }
  }
  return QListView::eventFilter(watched, event);
}

void RowListView::startDrag(int row) {
  auto* drag = new QDrag(rowWidget(row));
  drag->setMimeData(model_->mimeData({model_->index(row)}));
  if (QWidget* widget = rowWidget(row)) drag->setPixmap(widget->grab());
  // Returns only when the drag is over. A drop on this list has by then gone through
  // dropMimeData(), so the result is not needed here.
  drag->exec(Qt::MoveAction);
}

}  // namespace palvex
