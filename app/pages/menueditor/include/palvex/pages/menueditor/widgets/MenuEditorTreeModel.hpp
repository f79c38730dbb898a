#pragma once

// The item model under the menu editor's tree: one top-level item per
// section (its group title), below it one item per row and, when the group
// has disabled actions, one last item that holds the add menu. Two columns:
// the row's symbol and title, and the place of its buttons (index widgets
// the page puts there).
//
// Drags move rows within their own section only, and they go through the
// view model (MenuEditorViewModel::dropRow), whose store change rebuilds the
// model; the view's own removal of the dragged row after a move is refused.
// Titles are outside text: one line, the full title as an escaped tooltip.
// Main thread.

#include <optional>
#include <vector>

#include <QAbstractItemModel>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/pages/menueditor/MenuEditorRows.hpp"

namespace palvex {

class MenuEditorViewModel;

class MenuEditorTreeModel final : public QAbstractItemModel {
  Q_OBJECT

 public:
  static constexpr const char* mimeType = "application/x-palvex-menu-row";
  enum Column { titleColumn = 0, controlsColumn = 1, columnCount_ = 2 };

  explicit MenuEditorTreeModel(MenuEditorViewModel& viewModel, QObject* parent = nullptr);

  // Replaces the sections; the structure is rebuilt only when it changed.
  // True when it was rebuilt (index widgets must then be made again).
  bool setSections(std::vector<GroupRowModel> sections, std::optional<ActionID> highlighted);
  const std::vector<GroupRowModel>& sections() const { return sections_; }

  // The index of a row's title, or of a section's add item; invalid when absent.
  QModelIndex rowIndex(const ActionID& id) const;
  QModelIndex addIndex(MenuGroup group) const;
  // The row behind an index; null for sections and add items.
  const ActionRowModel* row(const QModelIndex& index) const;
  // The section of a top-level index or of any item under it.
  const GroupRowModel* section(const QModelIndex& index) const;
  bool isAddItem(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                int destinationChild) override;
  bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

 private:
  // The section and row a drop aims at; none when it leaves the section.
  std::optional<std::pair<int, int>> dropTarget(const QMimeData* data, int row, const QModelIndex& parent) const;

  MenuEditorViewModel& viewModel_;
  std::vector<GroupRowModel> sections_;
  std::optional<ActionID> highlighted_;
};

}  // namespace palvex
