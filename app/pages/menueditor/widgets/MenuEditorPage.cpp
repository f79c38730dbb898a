/*
 * Shows one scene of the context menu as a tree of groups with controls in its rows, and hands
 * what the user does to the view model. Control runs in a circle: a widget calls the view model,
 * the view model notifies its observer, and refresh() brings the bar, the tree, the dialog, the
 * toast and both popups in line with it. A popup that closes by itself therefore has to be
 * reported back. The refreshing_ flag keeps changes made during refresh() from being taken for the
 * user's.
 */
#include "palvex/pages/menueditor/widgets/MenuEditorPage.hpp"

#include <map>

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "MenuTexts.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/Popover.hpp"
#include "palvex/feedback/widgets/SegmentedControl.hpp"
#include "palvex/feedback/widgets/StatusBadge.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/UndoToast.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/menueditor/MenuEditorViewModel.hpp"
#include "palvex/pages/menueditor/widgets/MenuEditorTreeModel.hpp"
#include "palvex/pages/menueditor/widgets/MenuPreviewPanel.hpp"
#include "palvex/pages/menueditor/widgets/QuickOptionsPopover.hpp"
#include "palvex/stores/CompanionHandoffMonitor.hpp"
#include "palvex/stores/MenuConfigurationStore.hpp"

namespace palvex {

namespace {

// In pixels: the room a summary gets on the settings button before it is cut with an ellipsis.
constexpr int kSummaryWidth = 150;

// The switch has no default branch, so a compiler can warn when a new kind is added without a
// symbol. The return after it covers values outside the enumeration.
std::string_view kindSymbol(FileKind kind) {
  switch (kind) {
    case FileKind::generic:
      return "doc";
    case FileKind::image:
      return "photo";
    case FileKind::video:
      return "film";
    case FileKind::audio:
      return "waveform";
    case FileKind::pdf:
      return "doc.richtext";
    case FileKind::archive:
      return "archivebox";
    case FileKind::application:
      return "app";
    case FileKind::developer:
      return "chevron.left.forwardslash.chevron.right";
  }
  return "doc";
}

}  // namespace

// The view model is built from the dependencies_ member, because the parameter has been moved from
// by then. That member has to stay declared before viewModel_, as members are initialised in the
// order of their declaration.
MenuEditorPage::MenuEditorPage(Dependencies dependencies, QWidget* parent)
    : QWidget(parent),
      dependencies_(std::move(dependencies)),
      viewModel_(std::make_unique<MenuEditorViewModel>(dependencies_.environment, dependencies_.scheduler)) {
  setObjectName(QStringLiteral("page.contextMenu"));
  setAccessibleName(text("sidebar.contextMenu"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildControlBar());
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  layout->addWidget(divider);
  layout->addWidget(buildTakeover());

  treeModel_ = new MenuEditorTreeModel(*viewModel_, this);
  tree_ = named(new QTreeView(this), "menuEditor.groups");
  tree_->setModel(treeModel_);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  // Groups cannot be folded by the user. That goes together with expandAll in refresh(), which
  // opens them whenever the rows are set up anew.
  tree_->setItemsExpandable(false);
  // Headings, rows with controls and rows with an add button can differ in height, so the tree
  // must not measure one row for all.
  tree_->setUniformRowHeights(false);
  tree_->setTextElideMode(Qt::ElideRight);
  tree_->setWordWrap(false);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Drags stay within this tree. The tree model holds the view model, so a drop can be turned into
  // a move there.
  tree_->setDragDropMode(QAbstractItemView::InternalMove);
  tree_->setDefaultDropAction(Qt::MoveAction);
  tree_->setDropIndicatorShown(true);
  tree_->setIconSize(QSize(16, 16));
  tree_->header()->setStretchLastSection(false);
  // Resize modes per column need the columns to exist, so this comes after setModel. The title
  // takes the remaining width and is cut, while the controls get the width they need.
  tree_->header()->setSectionResizeMode(MenuEditorTreeModel::titleColumn, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(MenuEditorTreeModel::controlsColumn, QHeaderView::ResizeToContents);
  // The filter sees the keys before the tree does, which lets the page take Alt with an arrow
  // before the tree moves its selection.
  tree_->installEventFilter(this);
  layout->addWidget(tree_, 1);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape works while the focus is anywhere inside the page, and leaves the rest of the window
  // alone.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { viewModel_->closeTransients(); });

  // The observer hears of later changes; the first filling is the direct call after it.
  observation_ = viewModel_->observe([this] { refresh(); });
  refresh();
}

// The order matters. Without the observation no refresh can reach a page half gone, and with
// refreshing_ set the hide and close callbacks of the popups do nothing. The popups are deleted
// here because as children they would otherwise go in the base destructor, after the view model
// and the other members.
MenuEditorPage::~MenuEditorPage() {
  observation_.reset();
  refreshing_ = true;
  if (previewPopup_) delete previewPopup_.data();
  if (quickOptions_) delete quickOptions_.data();
}

// These four return null while the widget in question is not open. The pointers are cleared at
// once on closing, even though the widget itself is deleted later.
QuickOptionsPopover* MenuEditorPage::quickOptions() const { return quickOptions_; }
QFrame* MenuEditorPage::previewPopup() const { return previewPopup_; }
QMessageBox* MenuEditorPage::removeDialog() const { return removeDialog_; }
UndoToast* MenuEditorPage::toast() const { return toast_; }

QWidget* MenuEditorPage::buildControlBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("menuEditor.controlBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(12);

  areas_ = new SegmentedControl(bar);
  areas_->setAccessibleName(text("menuEditor.area"));
  for (const EditorArea area : allEditorAreas) {
    const std::string key = titleKey(area);
    areas_->addSegment(text(key), QString::fromStdString(key), static_cast<int>(area));
  }
  // The signal comes from clicks and not from setCurrent in refresh(), so showing the model's area
  // does not select it again. The button's number is the enumeration value, cast back here.
  connect(areas_->group(), &QButtonGroup::idClicked, this,
          [this](int id) { viewModel_->select(static_cast<EditorArea>(id)); });
  row->addWidget(areas_);

  kinds_ = named(new QComboBox(bar), "menuEditor.fileKind");
  // The entries follow the order of allFileKinds, and both the handler below and refresh() use the
  // index as a position in that array. Sorting or leaving out an entry here would select the wrong
  // kind.
  for (const FileKind kind : allFileKinds)
    kinds_->addItem(symbolIcon(kindSymbol(kind)), QString::fromStdString(L10n::fileKindName(kind)));
  // The activated signal is sent for a choice by the user and not when refresh() sets the index.
  connect(kinds_, &QComboBox::activated, this,
          [this](int index) { viewModel_->select(allFileKinds[static_cast<std::size_t>(index)]); });
  row->addWidget(kinds_);
  row->addStretch(1);

  selectionSwitch_ = new SegmentedControl(bar);
  selectionSwitch_->setAccessibleName(text("menuEditor.selection"));
  // The key serves twice, as the text to look up and as the segment's name, and the mode travels
  // as the button's number.
  for (const auto& [key, mode] : {std::pair{"selection.single", SelectionMode::single},
                                  std::pair{"selection.multiple", SelectionMode::multiple}}) {
    selectionSwitch_->addSegment(text(key), QString::fromLatin1(key), static_cast<int>(mode));
  }
  connect(selectionSwitch_->group(), &QButtonGroup::idClicked, this,
          [this](int id) { viewModel_->select(static_cast<SelectionMode>(id)); });
  row->addWidget(selectionSwitch_);

  previewButton_ = named(new QToolButton(bar), "menuEditor.preview");
  previewButton_->setText(text("menuEditor.preview"));
  previewButton_->setIcon(symbolIcon("eye"));
  previewButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Switches the state in the view model; the popup follows in syncPreview().
  connect(previewButton_, &QToolButton::clicked, this,
          [this] { viewModel_->setPreviewOpen(!viewModel_->isPreviewOpen()); });
  row->addWidget(previewButton_);

  auto* more = named(new QToolButton(bar), "menuEditor.moreMenu");
  more->setIcon(symbolIcon("ellipsis.circle"));
  // Qt takes a tooltip that looks like HTML for rich text, so the text is escaped.
  more->setToolTip(text("menuEditor.moreMenu").toHtmlEscaped());
  more->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(more);
  auto* resetScene = menu->addAction(text("menuEditor.resetScene"));
  resetScene->setObjectName(QStringLiteral("menuEditor.resetScene"));
  connect(resetScene, &QAction::triggered, this, [this] { viewModel_->resetCurrentScene(); });
  auto* resetAll = menu->addAction(text("menuEditor.resetAll"));
  resetAll->setObjectName(QStringLiteral("menuEditor.resetAll"));
  connect(resetAll, &QAction::triggered, this, [this] { viewModel_->resetAllScenes(); });
  more->setMenu(menu);
  row->addWidget(more);
  return bar;
}

QWidget* MenuEditorPage::buildTakeover() {
  takeover_ = new QFrame(this);
  takeover_->setObjectName(QStringLiteral("companion.bundlet.takeover"));
  auto* layout = new QVBoxLayout(takeover_);
  layout->setContentsMargins(16, 10, 16, 10);
  auto* heading = new QLabel(QString::fromStdString(L10n::fileKindName(FileKind::archive)), takeover_);
  heading->setFont(PalvexTypography::bodyStrong());
  layout->addWidget(heading);
  auto* message = new QLabel(text("companion.bundlet.takeover"), takeover_);
  message->setWordWrap(true);
  layout->addWidget(message);
  auto* detail = new QLabel(text("companion.bundlet.takeover.detail"), takeover_);
  detail->setWordWrap(true);
  detail->setFont(PalvexTypography::caption());
  layout->addWidget(detail);
  auto* open = named(new QPushButton(text("companion.bundlet.open"), takeover_), "companion.bundlet.open");
  connect(open, &QPushButton::clicked, this, [this] { dependencies_.environment.companions().openBundlet(); });
  layout->addWidget(open, 0, Qt::AlignLeft);
  // Hidden until refresh() finds that the view model wants the notice.
  takeover_->hide();
  return takeover_;
}

void MenuEditorPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Asked for at each showing and not in the constructor, so the store gets the undo manager that
  // is valid now. Without a supplier it gets null.
  dependencies_.environment.menuConfiguration().setUndoManager(dependencies_.undoManager ? dependencies_.undoManager()
                                                                                         : nullptr);
  // Applied at every showing, so a value given in the snapshot replaces what was chosen before the
  // page was hidden. Either value may be missing, and then that choice stays.
  if (dependencies_.snapshot.editorArea) viewModel_->select(*dependencies_.snapshot.editorArea);
  if (dependencies_.snapshot.editorKind) viewModel_->select(*dependencies_.snapshot.editorKind);
}

void MenuEditorPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeToast();
}

void MenuEditorPage::refresh() {
  // A notification that arrives while this runs is dropped and not kept for later. A step below
  // that changed the view model would therefore not lead to a second pass.
  if (refreshing_) return;
  refreshing_ = true;
  MenuEditorViewModel& model = *viewModel_;
  areas_->setCurrent(static_cast<int>(model.area()));
  kinds_->setVisible(model.area() == EditorArea::file);
  {
    const QSignalBlocker blocker(kinds_);
    const auto found = std::find(allFileKinds.begin(), allFileKinds.end(), model.fileKind());
    kinds_->setCurrentIndex(static_cast<int>(found - allFileKinds.begin()));
  }
  selectionSwitch_->setVisible(model.isSelectionSwitchVisible());
  selectionSwitch_->setCurrent(static_cast<int>(model.selection()));
  takeover_->setVisible(model.showsBundletTakeover());

  // The row to focus is settled before the rows change, since the current index may not outlive
  // setSections. A row moved by keyboard goes first; otherwise the current row counts if the tree
  // has the focus.
  std::optional<ActionID> focus = keepFocusOn_;
  if (!focus) {
    if (const auto* row = focusedRow(); row && tree_->hasFocus()) focus = row->id();
  }
  const auto previous = treeModel_->sections();
  auto sections = model.groups();
  // Compared before the new sections are moved into the tree model. When just the highlight
  // changes, the row widgets stay, and so does the button an open popover is attached to.
  const bool contentChanged = sections != previous;
  // A tree view forgets which items were open when its model is reset, so a true result has the
  // groups opened again.
  if (treeModel_->setSections(std::move(sections), model.highlightedAction())) tree_->expandAll();
  if (contentChanged) rebuildRowWidgets();
  if (focus) {
    const QModelIndex index = treeModel_->rowIndex(*focus);
    // Skipped for a row that is no longer shown, for example after its removal.
    if (index.isValid()) tree_->setCurrentIndex(index);
  }
  keepFocusOn_.reset();

  // The dialog and the popups come after the rows, because syncQuickOptions() looks for its anchor
  // among the settings buttons just built.
  syncRemoveDialog();
  syncToast();
  syncPreview();
  syncQuickOptions();
  refreshing_ = false;
}

void MenuEditorPage::rebuildRowWidgets() {
  // Emptied first, since the old buttons are deleted as setIndexWidget replaces the widgets they
  // sit in.
  settingsButtons_.clear();
  for (int section = 0; section < treeModel_->rowCount(); ++section) {
    const QModelIndex parent = treeModel_->index(section, 0);
    const GroupRowModel* group = treeModel_->section(parent);
    for (int row = 0; row < treeModel_->rowCount(parent); ++row) {
      const QModelIndex title = treeModel_->index(row, MenuEditorTreeModel::titleColumn, parent);
      const QModelIndex controls = treeModel_->index(row, MenuEditorTreeModel::controlsColumn, parent);
      // A child without an action is the add row of its group. It gets its button in the title
      // column, while the rows with an action get their controls in the other one.
      if (const ActionRowModel* entry = treeModel_->row(title)) {
        tree_->setIndexWidget(controls, rowControls(*entry));
      } else {
        tree_->setIndexWidget(title, addMenu(*group));
      }
    }
  }
}

QWidget* MenuEditorPage::rowControls(const ActionRowModel& row) {
  // Made without a parent, because the tree takes ownership when the widget is set for an index.
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("menuEditor.row.") + QString::fromStdString(row.id().rawValue()));
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(6);
  layout->addStretch(1);
  if (row.isUnavailable) {
    const std::string key = row.unavailableKey();
    auto* badge = new StatusBadge(key, StatusBadge::Style::neutral, box);
    badge->setToolTip(text(key + ".hint").toHtmlEscaped());
    badge->setAccessibleName(text(key + ".hint"));
    layout->addWidget(badge);
  }
  const QString title = QString::fromStdString(row.title());
  if (row.hasParameters) {
    // The accessible name ends with the action's title, so a screen reader can tell the settings
    // buttons of different rows apart.
    auto* settings = named(new QToolButton(box), "menuEditor.row.settings",
                           text("menuEditor.row.settings") + QStringLiteral(": ") + title);
    // syncQuickOptions() finds the button to open beside by this property.
    settings->setProperty("actionID", QString::fromStdString(row.id().rawValue()));
    const bool opensWindow = row.definition.parameterKind.complexKind().has_value();
    settings->setIcon(symbolIcon(opensWindow ? "slider.horizontal.3" : "chevron.down"));
    if (!row.summary.empty()) {
      const QString summary =
          QFontMetrics(settings->font()).elidedText(QString::fromStdString(row.summary), Qt::ElideRight, kSummaryWidth);
      settings->setText(buttonText(summary.toStdString()));
      settings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      // Turns the button around so that the icon stands after the text, like the arrow of a
      // drop-down.
      settings->setLayoutDirection(Qt::RightToLeft);
    }
    // The identifier is captured by value, as the row belongs to the model's sections and these
    // are replaced at the next change. The definition is copied for the remove button for the same
    // reason.
    connect(settings, &QToolButton::clicked, this, [this, id = row.id()] { viewModel_->toggleParameterPopover(id); });
    layout->addWidget(settings);
    settingsButtons_.push_back(settings);
  }
  auto* remove = named(new QToolButton(box), "menuEditor.row.remove",
                       text("menuEditor.row.remove") + QStringLiteral(": ") + title);
  remove->setIcon(symbolIcon("trash"));
  remove->setToolTip(text("menuEditor.row.remove").toHtmlEscaped());
  remove->setAutoRaise(true);
  connect(remove, &QToolButton::clicked, this,
          [this, definition = row.definition] { viewModel_->askRemove(definition); });
  layout->addWidget(remove);
  return box;
}

QWidget* MenuEditorPage::addMenu(const GroupRowModel& section) {
  auto* button = named(new QToolButton, "menuEditor.addAction");
  button->setIcon(symbolIcon("plus.circle"));
  // An empty group has no rows beside the button, so its text names the group; otherwise the short
  // text will do.
  button->setText(section.rows.empty() ? buttonText(L10n::format("menuEditor.addToGroup %@", section.title))
                                       : text("menuEditor.addAction"));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(button);
  for (const auto& definition : section.addable) {
    auto* action = menu->addAction(symbolIcon(definition.symbol), buttonText(actionTitle(definition)));
    action->setObjectName(QString::fromStdString(definition.id.rawValue()));
    // The store change rebuilds the rows, this menu's button included: add
    // once the menu is done with its signal.
    connect(
        action, &QAction::triggered, this, [this, definition] { viewModel_->add(definition); }, Qt::QueuedConnection);
  }
  // setMenu does not take ownership. The menu goes with the button because it was created as its
  // child.
  button->setMenu(menu);
  return button;
}

// Null when nothing is current, or when the current item is a group heading or an add row.
const ActionRowModel* MenuEditorPage::focusedRow() const { return treeModel_->row(tree_->currentIndex()); }

bool MenuEditorPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = tree_->currentIndex();
    const ActionRowModel* row = treeModel_->row(current);
    // Headings and add rows have no action to move, remove or set up, so their keys go on to the
    // tree.
    if (row == nullptr) return QWidget::eventFilter(watched, event);
    const bool alt = key->modifiers() & Qt::AltModifier;
    if (alt && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
      const int position = current.row();
      // A drop position is the gap before the row of that number. From position 2, up drops at 1
      // and down at 4, the gap after row 3. Position 3 would be the gap right behind the row
      // itself and move nothing.
      const int drop = key->key() == Qt::Key_Up ? position - 1 : position + 2;
      // Set before the move, because a successful drop changes the store and the refresh it causes
      // uses this value up.
      keepFocusOn_ = row->id();
      // Without a move there may be no refresh to clear the value, and it would pull the focus to
      // this row at some later change.
      if (!viewModel_->dropRow(row->group, position, drop)) keepFocusOn_.reset();
      // The key counts as used even when the row could not move, so at the end of a group the tree
      // does not move its selection instead.
      return true;
    }
    if (key->key() == Qt::Key_Delete) {
      viewModel_->askRemove(row->definition);
      return true;
    }
    // For a row without parameters Return falls through to the tree.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && row->hasParameters) {
      viewModel_->toggleParameterPopover(row->id());
      return true;
    }
  }
  // The popup was closed from outside, by a click elsewhere for example. Hiding it from
  // syncPreview() or the destructor happens with refreshing_ set and is not reported.
  if (watched == previewPopup_ && event->type() == QEvent::Hide && !refreshing_) {
    viewModel_->setPreviewOpen(false);
  }
  return QWidget::eventFilter(watched, event);
}

void MenuEditorPage::syncRemoveDialog() {
  const auto& pending = viewModel_->confirmation();
  if (!pending) {
    if (removeDialog_) {
      // Disconnected before closing, or close() would send finished and the handler below would
      // answer a question that is already settled.
      removeDialog_->disconnect(this);
      removeDialog_->close();
      removeDialog_->deleteLater();
      removeDialog_ = nullptr;
    }
    return;
  }
  // The open dialog stays as it is while the question is pending; its text is not composed again.
  if (removeDialog_) return;
  auto* dialog = new QMessageBox(this);
  dialog->setObjectName(QStringLiteral("menuEditor.remove"));
  dialog->setIcon(QMessageBox::Warning);
  // Titles can contain characters that look like markup, and they have to appear as written.
  dialog->setTextFormat(Qt::PlainText);
  QString title = QString::fromStdString(
      L10n::format("menuEditor.remove.title %@ %@", L10n::sceneTitle(pending->scene), actionTitle(pending->action)));
  // A line break would upset cutting by width, so the title is put on one line first. Cutting in
  // the middle then keeps its start and its end readable.
  title.replace(QLatin1Char('\n'), QLatin1Char(' '));
  dialog->setText(QFontMetrics(dialog->font()).elidedText(title, Qt::ElideMiddle, 480));
  dialog->setInformativeText(text("menuEditor.remove.message"));
  auto* remove = dialog->addButton(text("common.remove"), QMessageBox::DestructiveRole);
  remove->setObjectName(QStringLiteral("common.remove"));
  remove->setAccessibleName(text("common.remove"));
  auto* cancel = dialog->addButton(text("common.cancel"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("common.cancel"));
  cancel->setAccessibleName(text("common.cancel"));
  // Pressing Enter without looking keeps the action.
  dialog->setDefaultButton(cancel);
  // Closing the dialog by other means than the remove button ends up as a cancel. The pointer is
  // cleared before the view model is told, because the refresh that follows would otherwise take
  // the dialog for one still open and close it again.
  connect(dialog, &QMessageBox::finished, this, [this, dialog, remove] {
    const bool confirmed = dialog->clickedButton() == remove;
    removeDialog_ = nullptr;
    dialog->deleteLater();
    if (confirmed) {
      viewModel_->confirmRemove();
    } else {
      viewModel_->cancelRemove();
    }
  });
  removeDialog_ = dialog;
  // Returns at once. The answer comes through the finished signal, so the page keeps refreshing in
  // the meantime.
  dialog->open();
}

void MenuEditorPage::syncToast() {
  const auto& removal = viewModel_->toast();
  if (!removal) {
    if (toast_) {
      removeUndoToast(*toast_);
      toast_ = nullptr;
    }
    return;
  }
  const QString message =
      QString::fromStdString(L10n::format("menuEditor.toast.removed %@", actionTitle(removal->action)));
  // A second removal while the toast is showing changes its text and keeps the widget; how long it
  // stays is up to the view model.
  if (toast_) {
    toast_->setText(message);
    return;
  }
  toast_ = new UndoToast(message, QStringLiteral("common.undo"));
  toast_->setObjectName(QStringLiteral("menuEditor.toast"));
  connect(toast_, &UndoToast::undoRequested, this, [this] { viewModel_->undoRemoval(); });
  // Leaves 32 pixels of the page's width free but does not go below 200. A page of 720 pixels
  // allows 688, and one of 210 gives 200 instead of 178.
  toast_->setMaximumWidth(qMax(200, width() - 32));
  toast_->adjustSize();
  insertUndoToast(*this, *toast_, undoToastPosition(*this, *toast_));
}

void MenuEditorPage::placeToast() {
  // Resizing can happen without a toast. With one, width and size are worked out again before the
  // position, which depends on them.
  if (!toast_) return;
  toast_->setMaximumWidth(qMax(200, width() - 32));
  toast_->adjustSize();
  toast_->move(undoToastPosition(*this, *toast_));
}

void MenuEditorPage::syncPreview() {
  if (!viewModel_->isPreviewOpen()) {
    if (previewPopup_) {
      // Runs inside refresh(), so the event filter does not take this for the user closing the
      // popup.
      previewPopup_->hide();
      previewPopup_->deleteLater();
      previewPopup_ = nullptr;
      // The panel is a child of the popup and is deleted with it.
      previewPanel_ = nullptr;
    }
    return;
  }
  if (!previewPopup_) {
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("menuEditor.preview.popup"));
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(8, 8, 8, 8);
    previewPanel_ = new MenuPreviewPanel(dependencies_.systemPrefersDark, popup);
    layout->addWidget(previewPanel_);
    popup->installEventFilter(this);
    previewPopup_ = popup;
  }
  // Composed afresh on every change of the stores or the settings.
  previewPanel_->setModel(viewModel_->previewModel());
  previewPopup_->adjustSize();
  if (!previewPopup_->isVisible()) {
    // Placed once when it opens, after its size is known. The right edges meet below the button:
    // with a button of 100 pixels and a popup of 300 the offset is -200. Later changes resize the
    // popup but do not move it.
    previewPopup_->move(previewButton_->mapToGlobal(
        QPoint(previewButton_->width() - previewPopup_->width(), previewButton_->height())));
    previewPopup_->show();
  }
}

void MenuEditorPage::showAddedApplication(const ActionID& action, const std::string& app) {
  // Noted before the popover opens. If it closes again while the program is in the background, the
  // close handler uses this to bring it back.
  addedApplication_ = std::make_pair(action, app);
  // The view model's notification runs refresh(), which creates the popover. If the action is not
  // shown in this scene there is none, and the next line ends the matter.
  viewModel_->setOpenParameterRow(action);
  if (!quickOptions_) return;
  if (auto* panel = quickOptions_->findChild<OpenAppsPanel*>()) panel->openScopeEditor(app);
}

void MenuEditorPage::syncQuickOptions() {
  const auto& open = viewModel_->openParameterRow();
  // A popover for another action is dropped, not reused, because it is built for one definition.
  // Hiding it here does not reach the view model, since its close handler checks refreshing_.
  if (quickOptions_ && (!open || quickOptions_->definition().id != *open)) {
    quickOptions_->hide();
    quickOptions_->deleteLater();
    quickOptions_ = nullptr;
  }
  if (!open) return;
  if (quickOptions_) {
    quickOptions_->refresh();
    return;
  }
  const QModelIndex index = treeModel_->rowIndex(*open);
  const ActionRowModel* row = treeModel_->row(index);
  // The open row may not be part of the scene on show, and then there is nothing to attach a
  // popover to.
  if (row == nullptr) return;
  QToolButton* anchor = nullptr;
  for (auto* button : settingsButtons_)
    if (button->property("actionID").toString().toStdString() == open->rawValue()) anchor = button;
  auto* popover = new QuickOptionsPopover(*viewModel_, row->definition, dependencies_.chooseDesktopFile, this);
  popover->setOnClosed([this, popover] {
    // Ignores a close caused by refresh() and one from a popover that has already been replaced;
    // either would close the row that is open now.
    if (refreshing_ || quickOptions_ != popover) return;
    viewModel_->setOpenParameterRow(std::nullopt);
    // Closed for the new application as the chooser went and the program
    // lost the keyboard a moment: shown again when it has it back.
    if (addedApplication_ && QGuiApplication::applicationState() != Qt::ApplicationActive) {
      QPointer<MenuEditorPage> self(this);
      // Serves as the context of the connection, so deleting it ends the connection after one use.
      // As a child of the page it also goes if the page goes first.
      auto* once = new QObject(this);
      QObject::connect(qApp, &QGuiApplication::applicationStateChanged, once, [self, once](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) return;
        once->deleteLater();
        if (!self || !self->addedApplication_) return;
        // Copied, because showAddedApplication() assigns addedApplication_ anew while it still
        // uses both values. For the same reason the note is cleared after the call and not before.
        const auto [action, app] = *self->addedApplication_;
        self->showAddedApplication(action, app);
        self->addedApplication_.reset();
      });
      return;
    }
    // An ordinary close by the user, so a later switch of programs must not open the popover
    // again.
    addedApplication_.reset();
  });
  // An application added through the chooser, which closed this popover:
  // the popover opens again with the new entry's scope editor, once the
  // chooser is gone.
  if (auto* apps = popover->findChild<OpenAppsPanel*>()) {
    // The action is captured by value, since open refers to the view model's state and that is
    // cleared when the popover closes. The page is held through a QPointer because the callback
    // can come after it is gone.
    apps->setOnAddedWhileClosed([self = QPointer<MenuEditorPage>(this), action = *open](const std::string& app) {
      if (!self) return;
      auto show = [self, action, app] {
        if (self) self->showAddedApplication(action, app);
      };
      // While the chooser is still up, the popover waits for its destruction. In both cases the
      // call is queued, so it runs after the current signal is finished, and Qt drops it if the
      // page is deleted before then.
      if (QWidget* chooser = QApplication::activeModalWidget()) {
        QObject::connect(chooser, &QObject::destroyed, self.data(),
                         [self, show] { QMetaObject::invokeMethod(self.data(), show, Qt::QueuedConnection); });
      } else {
        QMetaObject::invokeMethod(self.data(), show, Qt::QueuedConnection);
      }
    });
  }
  // Stored before showing, because the close handler compares against it. Without a settings
  // button for the row the popover opens beside the tree.
  quickOptions_ = popover;
  showPopover(*popover, anchor ? *static_cast<QWidget*>(anchor) : *tree_, PopoverSide::beside);
}

}  // namespace palvex
