/*
 * Lets the user put files in order, by dragging rows or with two arrow buttons, and answers the
 * prompt with that order. MergeOrderModel holds the order and the selected file, while
 * MergeOrderListModel keeps a second copy of the rows as the view last saw them. An arrow changes
 * the first, whose callback `sync` then resets the list and restores the selection; a drop goes
 * through moveRows, which changes both copies. The answer is read from MergeOrderModel, so the two
 * orders must agree whenever control returns to the user.
 */
#include "palvex/windows/mergeorder/widgets/MergeOrderWindow.hpp"

#include <QAbstractListModel>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/HostedContent.hpp"
#include "palvex/feedback/widgets/PromptPanel.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/stores/ListMoves.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/windows/mergeorder/MergeOrderModel.hpp"

namespace palvex {

namespace {

constexpr QSize kContentSize{460, 318};
constexpr int kListHeight = 220;
constexpr int kNumberWidth = 24;

// The files as list rows over the merge-order model. Icons come from the
// name's type alone (no file is read), once per type.
class MergeOrderListModel final : public QAbstractListModel {
 public:
  // The rows are copied from `model_` and not from the parameter, which has been moved from by
  // then. This relies on `model_` being declared before `shown_`, as members are initialized in
  // that order.
  explicit MergeOrderListModel(std::shared_ptr<MergeOrderModel> model, QObject* parent)
      : QAbstractListModel(parent), model_(std::move(model)), shown_(model_->urls()) {}

  int rowCount(const QModelIndex& parent) const override {
    // The list is flat: only the invalid root index has rows, and a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount({})) return {};
    const FileURL& url = shown_[static_cast<std::size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        // Outside text: one line, never markup (a view draws it as plain text).
        return QString::fromStdString(singleLineDisplayText(url.lastPathComponent(), 400));
      case Qt::ToolTipRole:
        return QString::fromStdString(lossyUTF8(url.lastPathComponent())).toHtmlEscaped();
      case Qt::DecorationRole:
        return icon(url);
      default:
        return {};
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Only the root takes drops, so a dragged row can be inserted between others but never dropped
    // onto one.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

  // What the list view calls when a dragged row is dropped in it.
  bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                int destinationChild) override {
    const int rows = rowCount({});
    // Exactly one row moves at a time, in line with the view's single selection. The destination
    // may equal the row count, which means after the last row.
    if (sourceParent.isValid() || destinationParent.isValid() || count != 1 || sourceRow < 0 || sourceRow >= rows ||
        destinationChild < 0 || destinationChild > rows) {
      return false;
    }
    // Both destinations leave the row in place: row 2 put before row 2, or before row 3, is still
    // row 2. Qt does not accept such a move either.
    if (destinationChild == sourceRow || destinationChild == sourceRow + 1) return false;
    // Views have to hear of the move before the rows change, so that the indexes they hold can
    // follow. `shown_` is therefore changed only between this call and endMoveRows.
    if (!beginMoveRows({}, sourceRow, sourceRow, {}, destinationChild)) return false;
    // The rows shown move first, so the model's change finds nothing left to redraw.
    lists::move(shown_, {static_cast<std::size_t>(sourceRow)}, static_cast<std::size_t>(destinationChild));
    // Runs `sync` through the model's callback while the move is still open. A reset must not
    // begin at that point, and reload starts none because both orders are already equal.
    model_->move({static_cast<std::size_t>(sourceRow)}, static_cast<std::size_t>(destinationChild));
    endMoveRows();
    renumber();
    return true;
  }

  // Redraws every row when the order differs from the one shown (a move by
  // the buttons); a change of the selection alone redraws nothing.
  void reload() {
    if (shown_ == model_->urls()) return;
    beginResetModel();
    shown_ = model_->urls();
    endResetModel();
  }

 private:
  void renumber() {
    // The position numbers are painted from the row and not stored, and one move can shift many of
    // them. Reporting the whole range as changed gets them all painted again. An empty list has no
    // last row to name, hence the check.
    if (rowCount({}) > 0) Q_EMIT dataChanged(index(0), index(rowCount({}) - 1), {Qt::DisplayRole});
  }

  QIcon icon(const FileURL& url) const {
    const QString name = QFile::decodeName(QByteArray::fromStdString(url.lastPathComponent()));
    const QMimeType type = mimeTypes_.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    auto found = icons_.find(type.name());
    if (found == icons_.end()) {
      // Tries the type's own icon, then its generic one, then a plain document symbol. Whatever is
      // found is kept under the type's name, so a hundred files of one type search the theme once.
      QIcon icon = themeIcon(type.iconName().toStdString());
      if (icon.isNull()) icon = themeIcon(type.genericIconName().toStdString());
      if (icon.isNull()) icon = symbolIcon("doc");
      found = icons_.insert(type.name(), icon);
    }
    return *found;
  }

  std::shared_ptr<MergeOrderModel> model_;
  QMimeDatabase mimeTypes_;
  // Mutable because data() is const and still fills this cache.
  mutable QHash<QString, QIcon> icons_;
  // The order the view has been told about. It differs from the model's only between a change
  // there and the next reload.
  std::vector<FileURL> shown_;
};

// Draws each row's position ("1.") right-aligned in a narrow box before the
// icon and the name.
class NumberedRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem rest(option);
    // The number's box of 24 and a gap of 8 are taken off the left, so the base class draws the
    // icon and the name from 32 pixels in.
    rest.rect.setLeft(option.rect.left() + kNumberWidth + 8);
    // The selection runs under the number too.
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, option.palette.highlight());
    // The view paints its rows with one painter, so the pen set for the number must not carry over
    // into the name or the next row.
    painter->save();
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                          : PalvexColor::text3());
    painter->drawText(QRect(option.rect.left(), option.rect.top(), kNumberWidth, option.rect.height()),
                      Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1.").arg(index.row() + 1));
    painter->restore();
    QStyledItemDelegate::paint(painter, rest, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Adds back the 32 pixels that paint takes off, so the name keeps the width the base class
    // asked for.
    size.rwidth() += kNumberWidth + 8;
    return size;
  }
};

class MergeContent final : public QWidget {
 public:
  // The width stays at 460 and the height is at least 318: a layout that needs 340 gets 340.
  QSize sizeHint() const override {
    const int needed = layout() ? layout()->minimumSize().height() : 0;
    return {kContentSize.width(), std::max(kContentSize.height(), needed)};
  }
};

QPushButton* arrowButton(std::string_view key, std::string_view symbol, QWidget* parent) {
  auto* button = new QPushButton(symbolIcon(symbol), QString(), parent);
  button->setObjectName(keyName(key));
  button->setAccessibleName(text(key));
  button->setToolTip(text(key).toHtmlEscaped());
  // A focused arrow would otherwise become the default button, and Return would move a row instead
  // of confirming.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

QDialog* openMergeOrderPrompt(const std::shared_ptr<PendingPrompt<std::vector<FileURL>>>& prompt,
                              const std::vector<FileURL>& urls, const std::string& title) {
  // The caller's title as it stands, on one line.
  QDialog* panel = HostedContent::makePromptPanel(QString::fromStdString(singleLineDisplayText(title, 120)));
  panel->setObjectName(QStringLiteral("merge"));
  // Works on a copy, so the caller's list keeps its order.
  const auto model = std::make_shared<MergeOrderModel>(urls);

  auto* content = new MergeContent();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(10);

  auto* hint = new QLabel(text("merge.hint"), content);
  hint->setWordWrap(true);
  hint->setFont(PalvexTypography::caption());
  QPalette hintPalette = hint->palette();
  hintPalette.setColor(QPalette::WindowText, PalvexColor::text3());
  hint->setPalette(hintPalette);
  layout->addWidget(hint);

  auto* rows = new MergeOrderListModel(model, content);
  auto* list = new QListView(content);
  list->setObjectName(QStringLiteral("merge.list"));
  list->setAccessibleName(text("merge.list"));
  list->setModel(rows);
  // A view owns neither its model nor its delegate, so each is given a parent to delete it.
  list->setItemDelegate(new NumberedRowDelegate(list));
  list->setFixedHeight(kListHeight);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setDragDropMode(QAbstractItemView::InternalMove);
  list->setDefaultDropAction(Qt::MoveAction);
  list->setDragEnabled(true);
  list->setAcceptDrops(true);
  list->setDropIndicatorShown(true);
  list->setTextElideMode(Qt::ElideMiddle);
  list->setIconSize(QSize(16, 16));
  // Lets the view measure one row and use that height for all, which keeps long lists quick. It
  // holds as long as every row is a single line with an icon of the same size.
  list->setUniformItemSizes(true);
  layout->addWidget(list);

  auto* buttons = new QHBoxLayout();
  QPushButton* up = arrowButton("merge.moveUp", "chevron.up", content);
  QPushButton* down = arrowButton("merge.moveDown", "chevron.down", content);
  QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, content);
  cancel->setAutoDefault(false);
  // The count is set once, as files are only reordered while the panel is open.
  auto* start = new QPushButton(
      mnemonicEscaped(QString::fromStdString(L10n::format("merge.start %lld", static_cast<std::int64_t>(urls.size())))),
      content);
  start->setObjectName(QStringLiteral("merge.start"));
  start->setAccessibleName(start->text());
  applyButtonStyle(*start, ButtonStyle::primary);
  start->setDefault(true);
  buttons->addWidget(up);
  buttons->addWidget(down);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(start);
  layout->addLayout(buttons);

  // Model to widgets: the rows, the selected row, the arrows. The model
  // holds this function, so it holds the model only by address.
  MergeOrderModel* const state = model.get();
  const auto sync = [state, rows, list, up, down] {
    const QSignalBlocker block(list->selectionModel());
    // Must come before the selection is set: a reset drops the view's selection, and the selected
    // row counts in the new order.
    rows->reload();
    const auto row = state->selectedRow();
    if (row) {
      const QModelIndex index = rows->index(static_cast<int>(*row));
      list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
      list->scrollTo(index);
    } else {
      list->selectionModel()->clearSelection();
    }
    // The arrows stay enabled at the ends of the list, where moveSelected ignores a step that
    // would leave it.
    up->setEnabled(row.has_value());
    down->setEnabled(row.has_value());
  };
  model->setOnChange(sync);
  sync();

  // The selection model exists only since setModel. Setting another model would replace it and
  // leave this connection behind on the old one.
  QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, content, [model, list] {
    const QModelIndexList chosen = list->selectionModel()->selectedRows();
    if (chosen.isEmpty()) {
      model->setSelected(std::nullopt);
    } else {
      // The view's row is used directly in the model's list, which is right only because both hold
      // the same order when a row is chosen.
      model->setSelected(model->urls()[static_cast<std::size_t>(chosen.first().row())]);
    }
  });
  QObject::connect(up, &QPushButton::clicked, content, [model, list] {
    model->moveSelected(-1);
    // The click may have moved the focus to the button. Handing it back lets the keyboard go on
    // working in the list.
    list->setFocus(Qt::OtherFocusReason);
  });
  QObject::connect(down, &QPushButton::clicked, content, [model, list] {
    model->moveSelected(+1);
    list->setFocus(Qt::OtherFocusReason);
  });
  // Any order is a valid answer, so nothing is checked before accepting.
  QObject::connect(start, &QPushButton::clicked, panel, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, panel, &QDialog::reject);
  // Reads the order when it is called, so moves made after opening are included.
  bindPromptPanel<std::vector<FileURL>>(prompt, panel, [model] { return model->urls(); });

  HostedContent::install(content, *panel);
  showPromptPanel(*panel);
  list->setFocus(Qt::OtherFocusReason);
  return panel;
}

}  // namespace palvex
