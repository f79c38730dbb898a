/*
 * Presents menu sections and their rows as a two-level tree for a Qt view, with one extra last row
 * under a section that still has something to add. The internal id tells the levels apart, and the
 * lookup methods depend on that encoding. New content enters through setSections, which either
 * resets the model or reports changed data. A drag travels from mimeData through dropTarget to the
 * view model's dropRow; the drop code leaves sections_ alone and waits for the next setSections.
 */
#include "palvex/pages/menueditor/widgets/MenuEditorTreeModel.hpp"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include "MenuTexts.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/pages/menueditor/MenuEditorViewModel.hpp"

namespace palvex {

namespace {

// Top-level items carry no internal id; items below a section carry its
// position plus one.
constexpr quintptr kTopLevel = 0;

// Only the structure decides whether index widgets must be made again.
bool sameStructure(const std::vector<GroupRowModel>& a, const std::vector<GroupRowModel>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t index = 0; index < a.size(); ++index) {
    // Titles and symbols are left out because dataChanged can refresh them. The addable list
    // counts just as empty or not, since that decides whether the section has an extra last row.
    if (a[index].group != b[index].group || a[index].rows.size() != b[index].rows.size() ||
        a[index].addable.empty() != b[index].addable.empty())
      return false;
    for (std::size_t row = 0; row < a[index].rows.size(); ++row)
      if (a[index].rows[row].id() != b[index].rows[row].id()) return false;
  }
  return true;
}

}  // namespace

MenuEditorTreeModel::MenuEditorTreeModel(MenuEditorViewModel& viewModel, QObject* parent)
    : QAbstractItemModel(parent), viewModel_(viewModel) {}

// Returns true when the model was reset, which invalidates indexes the caller holds and discards
// the view's index widgets. False means rows kept their places and just their data was refreshed.
// The comparison must come before the move, which replaces the old sections.
bool MenuEditorTreeModel::setSections(std::vector<GroupRowModel> sections, std::optional<ActionID> highlighted) {
  if (!sameStructure(sections, sections_)) {
    beginResetModel();
    sections_ = std::move(sections);
    highlighted_ = std::move(highlighted);
    endResetModel();
    return true;
  }
  sections_ = std::move(sections);
  highlighted_ = std::move(highlighted);
  for (int section = 0; section < static_cast<int>(sections_.size()); ++section) {
    const QModelIndex parent = index(section, 0);
    Q_EMIT dataChanged(parent, parent);
    const int count = rowCount(parent);
    // The count includes the add item, so the range reaches it too, in all columns. An empty
    // section is skipped because index(-1, ...) would give an invalid corner.
    if (count > 0) Q_EMIT dataChanged(index(0, 0, parent), index(count - 1, columnCount_ - 1, parent));
  }
  return false;
}

// Searches the sections in order and returns the first match in the title column, or an invalid
// index when no row has the id.
QModelIndex MenuEditorTreeModel::rowIndex(const ActionID& id) const {
  for (int section = 0; section < static_cast<int>(sections_.size()); ++section) {
    const auto& rows = sections_[static_cast<std::size_t>(section)].rows;
    for (int row = 0; row < static_cast<int>(rows.size()); ++row)
      if (rows[static_cast<std::size_t>(row)].id() == id) return index(row, titleColumn, index(section, 0));
  }
  return {};
}

QModelIndex MenuEditorTreeModel::addIndex(MenuGroup group) const {
  for (int section = 0; section < static_cast<int>(sections_.size()); ++section) {
    const auto& entry = sections_[static_cast<std::size_t>(section)];
    if (entry.group != group || entry.addable.empty()) continue;
    // The add item sits right behind the real rows, so its row number equals their count: with
    // three rows at 0 to 2 it is row 3.
    return index(static_cast<int>(entry.rows.size()), titleColumn, index(section, 0));
  }
  return {};
}

// Null stands for an invalid index, a section or the add item, and callers use it to tell those
// from real rows. The pointer leads into sections_ and must not be kept across setSections.
const ActionRowModel* MenuEditorTreeModel::row(const QModelIndex& index) const {
  if (!index.isValid() || index.internalId() == kTopLevel) return nullptr;
  const auto& rows = sections_[index.internalId() - 1].rows;
  if (index.row() >= static_cast<int>(rows.size())) return nullptr;
  return &rows[static_cast<std::size_t>(index.row())];
}

// Accepts a section or anything below it: a child with internal id 3 resolves to the section at
// position 2.
const GroupRowModel* MenuEditorTreeModel::section(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  const std::size_t position = index.internalId() == kTopLevel ? static_cast<std::size_t>(index.row())
                                                                : index.internalId() - 1;
  return position < sections_.size() ? &sections_[position] : nullptr;
}

bool MenuEditorTreeModel::isAddItem(const QModelIndex& index) const {
  return index.isValid() && index.internalId() != kTopLevel && row(index) == nullptr;
}

QModelIndex MenuEditorTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount_) return {};
  if (!parent.isValid()) {
    if (row >= static_cast<int>(sections_.size())) return {};
    return createIndex(row, column, kTopLevel);
  }
  // The tree ends at the second level, so a child gets no children. Below the section at position
  // 2, items get internal id 3, keeping 0 free for the top level.
  if (parent.internalId() != kTopLevel || row >= rowCount(parent)) return {};
  return createIndex(row, column, static_cast<quintptr>(parent.row() + 1));
}

QModelIndex MenuEditorTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == kTopLevel) return {};
  // Parents are given in column 0, the one column for which rowCount reports children.
  return createIndex(static_cast<int>(child.internalId() - 1), 0, kTopLevel);
}

int MenuEditorTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(sections_.size());
  if (parent.internalId() != kTopLevel || parent.column() != 0) return 0;
  const auto& entry = sections_[static_cast<std::size_t>(parent.row())];
  return static_cast<int>(entry.rows.size()) + (entry.addable.empty() ? 0 : 1);
}

int MenuEditorTreeModel::columnCount(const QModelIndex&) const { return columnCount_; }

QVariant MenuEditorTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (index.internalId() == kTopLevel) {
    if (index.column() != titleColumn) return {};
    const auto& entry = sections_[static_cast<std::size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return oneLine(entry.title);
      case Qt::FontRole:
        return PalvexTypography::bodyStrong();
      default:
        return {};
    }
  }
  const ActionRowModel* entry = row(index);
  if (entry == nullptr) return {};
  // An empty highlighted_ compares unequal to any id, so no row is tinted then.
  const bool highlighted = highlighted_ == entry->id();
  // Handled before the column check so that the tint covers the whole row, not just the title
  // cell.
  if (role == Qt::BackgroundRole && highlighted) {
    QColor tint = PalvexColor::accent();
    tint.setAlphaF(0.14f);
    return tint;
  }
  if (index.column() != titleColumn) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return oneLine(entry->title());
    case Qt::ToolTipRole:
      return QString::fromStdString(entry->title()).toHtmlEscaped();
    case Qt::DecorationRole:
      return symbolIcon(entry->definition.symbol);
    default:
      return {};
  }
}

// Sections take the drops and rows can be dragged. The add item is merely enabled, so it can be
// neither selected nor dragged.
Qt::ItemFlags MenuEditorTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.internalId() == kTopLevel) return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
  if (row(index) == nullptr) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

Qt::DropActions MenuEditorTreeModel::supportedDropActions() const { return Qt::MoveAction; }
Qt::DropActions MenuEditorTreeModel::supportedDragActions() const { return Qt::MoveAction; }
QStringList MenuEditorTreeModel::mimeTypes() const { return {QString::fromLatin1(mimeType)}; }

QMimeData* MenuEditorTreeModel::mimeData(const QModelIndexList& indexes) const {
  // One row moves at a time: the lowest of those dragged.
  QModelIndex lowest;
  for (const QModelIndex& index : indexes) {
    // Sections and the add item are passed over. A row selected across several columns appears
    // once per column, and the strict comparison keeps the first of them.
    if (row(index) == nullptr) continue;
    if (!lowest.isValid() || index.row() < lowest.row()) lowest = index;
  }
  // With no payload Qt's view starts no drag.
  if (!lowest.isValid()) return nullptr;
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  // Section position first, then row, both as qint32: dropTarget must read them in the same order
  // and width.
  stream << static_cast<qint32>(lowest.internalId() - 1) << static_cast<qint32>(lowest.row());
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(mimeType), bytes);
  return data;
}

// Yields the source row and the position to insert before, both counted while the dragged row is
// still in place. Dragging row 0 to just behind row 1 gives (0, 2).
std::optional<std::pair<int, int>> MenuEditorTreeModel::dropTarget(const QMimeData* data, int row,
                                                                   const QModelIndex& parent) const {
  if (data == nullptr || !data->hasFormat(QString::fromLatin1(mimeType))) return std::nullopt;
  QDataStream stream(data->data(QString::fromLatin1(mimeType)));
  qint32 sourceSection = -1;
  qint32 sourceRow = -1;
  stream >> sourceSection >> sourceRow;
  // A drop onto a row stands for a drop in front of it.
  QModelIndex target = parent;
  if (target.isValid() && target.internalId() != kTopLevel) {
    row = target.row();
    target = target.parent();
  }
  // Rows can be reordered within their own section but not moved to another. The match with a
  // valid section index also keeps the array access below in range.
  if (!target.isValid() || target.row() != sourceSection) return std::nullopt;
  const auto& entry = sections_[static_cast<std::size_t>(sourceSection)];
  const int rows = static_cast<int>(entry.rows.size());
  // Qt passes -1 for a drop on the section itself, which means the end. A position behind the add
  // item is also pulled back: with three rows, 4 becomes 3.
  if (row < 0 || row > rows) row = rows;
  return std::pair{sourceRow, row};
}

bool MenuEditorTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                          const QModelIndex& parent) const {
  // Uses the same resolution as dropMimeData, so what is offered during the drag agrees with what
  // the drop accepts.
  return action == Qt::MoveAction && dropTarget(data, row, parent).has_value();
}

bool MenuEditorTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                       const QModelIndex& parent) {
  if (action != Qt::MoveAction) return false;
  const auto target = dropTarget(data, row, parent);
  if (!target) return false;
  // dropTarget has succeeded, so parent is valid here and is either the section or one of its
  // children.
  QModelIndex sectionIndex = parent.isValid() && parent.internalId() != kTopLevel ? parent.parent() : parent;
  const MenuGroup group = sections_[static_cast<std::size_t>(sectionIndex.row())].group;
  return viewModel_.dropRow(group, target->first, target->second);
}

// Takes a single row within one section, with destinationChild as the position to insert before,
// and goes through the same dropRow as a mouse drop.
bool MenuEditorTreeModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                                   const QModelIndex& destinationParent, int destinationChild) {
  if (count != 1 || !sourceParent.isValid() || sourceParent != destinationParent) return false;
  const auto* entry = section(sourceParent);
  if (entry == nullptr) return false;
  return viewModel_.dropRow(entry->group, sourceRow, destinationChild);
}

// Qt's view calls this after a move drag to delete the source row. Refusing keeps that row from
// being removed a second time.
bool MenuEditorTreeModel::removeRows(int, int, const QModelIndex&) {
  // The move has already reached the store, which rebuilds this model.
  return false;
}

}  // namespace palvex
