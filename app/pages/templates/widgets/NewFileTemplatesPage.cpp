/*
 * Draws the page that lists the enabled new-file templates, and the sheet that adds a custom one.
 * Handlers for moving, enabling, adding and removing change the store, and the store's observer
 * then rebuilds the rows, so the list follows the store and not the click. Row numbers are looked
 * up afresh in the enabled templates, while changes are addressed by template id. Removal asks
 * first; a built-in template is only disabled and gets a toast that can bring the earlier list
 * back, whereas a user's template is deleted.
 */
#include "palvex/pages/templates/widgets/NewFileTemplatesPage.hpp"

#include <algorithm>

#include <QAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/AddRowButton.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/RemovalQuestion.hpp"
#include "palvex/feedback/widgets/RemoveButton.hpp"
#include "palvex/feedback/widgets/RowListView.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/TwoLineLabel.hpp"
#include "palvex/feedback/widgets/UndoToast.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// Rows, add menu, removal question and toast share this limit, so a long name is cut alike in
// each.
constexpr std::size_t kShownNameLength = 80;

QString shown(const std::string& value) {
  return QString::fromStdString(singleLineDisplayText(value, kShownNameLength));
}

// The extension is held without its dot, so "md" reads ".md"; an empty one gives an empty subtitle
// instead of a lone dot.
QString subtitle(const NewFileTemplate& item) {
  return item.fileExtension.empty() ? QString() : shown("." + item.fileExtension);
}

// Runs a store change from a key or button handler; an undo step that throws
// must not leave the handler.
void guarded(const std::function<void()>& work) {
  // A failure ends in the log and the caller carries on with its next statement, so code after a
  // guarded call cannot assume that the change took place.
  try {
    work();
  } catch (const std::exception& error) {
    Log::app().error("A template change failed", error);
  }
}

}  // namespace

// The fields write straight into draft_ as the user edits, and the Add button hands that draft to
// onAdd before the sheet closes. An empty onAdd is allowed; the sheet then just closes.
TemplateSheet::TemplateSheet(std::function<void(const TemplateDraft&)> onAdd, QWidget* parent)
    : QDialog(parent), onAdd_(std::move(onAdd)) {
  setObjectName(QStringLiteral("templateSheet"));
  setWindowModality(Qt::WindowModal);
  setWindowTitle(text("templateSheet.title"));
  setMinimumSize(440, 360);
  auto* layout = new QVBoxLayout(this);
  // The sheet grows with its problem line instead of squeezing the fields
  // under the buttons; the layout then sets the minimum, so its fields hold
  // the sheet's width.
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  auto* header = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setPixmap(symbolIcon("doc.badge.plus").pixmap(QSize(18, 18)));
  auto* title = new QLabel(text("templateSheet.title"), this);
  title->setFont(PalvexTypography::sheetTitle());
  header->addWidget(icon);
  header->addWidget(title);
  header->addStretch(1);
  layout->addLayout(header);

  auto* nameLabel = new QLabel(text("templateSheet.name"), this);
  auto* nameField = new QLineEdit(this);
  nameField->setMinimumWidth(400);
  name(nameField, QStringLiteral("templateSheet.name"), text("templateSheet.name"));
  nameField->setPlaceholderText(QStringLiteral("Vue Component"));
  nameLabel->setBuddy(nameField);
  auto* extensionLabel = new QLabel(text("templateSheet.extension"), this);
  auto* extensionField = new QLineEdit(this);
  name(extensionField, QStringLiteral("templateSheet.extension"), text("templateSheet.extension"));
  extensionField->setPlaceholderText(QStringLiteral(".vue"));
  extensionLabel->setBuddy(extensionField);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("templateSheet.problem"));
  // Left to itself, QLabel guesses the format and could render markup that turns up in the
  // message.
  problem_->setTextFormat(Qt::PlainText);
  problem_->setFont(PalvexTypography::caption());
  colour(problem_, PalvexColor::danger());
  auto* contentLabel = new QLabel(text("templateSheet.content"), this);
  auto* content = new QPlainTextEdit(this);
  name(content, QStringLiteral("templateSheet.content"), text("templateSheet.content"));
  content->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  content->setFixedHeight(110);
  // Tab moves on to the buttons instead of entering a tab character, so the sheet can be worked by
  // keyboard.
  content->setTabChangesFocus(true);
  contentLabel->setBuddy(content);
  layout->addWidget(nameLabel);
  layout->addWidget(nameField);
  layout->addWidget(extensionLabel);
  layout->addWidget(extensionField);
  layout->addWidget(problem_);
  layout->addWidget(contentLabel);
  layout->addWidget(content);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, this);
  // In a dialog a focused push button takes over as the default; switching that off for Cancel
  // keeps Return on the Add button.
  cancel->setAutoDefault(false);
  add_ = makeButton("templateSheet.add", ButtonStyle::primary, this);
  add_->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(add_);
  layout->addLayout(buttons);

  // Editing the name does not call update(), since an empty name is still addable: resolvedName()
  // supplies the default.
  connect(nameField, &QLineEdit::textEdited, this, [this](const QString& value) { draft_.name = value.toStdString(); });
  connect(extensionField, &QLineEdit::textEdited, this, [this](const QString& value) {
    draft_.fileExtension = value.toStdString();
    update();
  });
  connect(content, &QPlainTextEdit::textChanged, this,
          [this, content] { draft_.content = content->toPlainText().toStdString(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(add_, &QPushButton::clicked, this, [this] {
    // Checks the draft itself, so adding does not depend on the button's enabled state being
    // current.
    if (!draft_.canAdd()) return;
    if (onAdd_) onAdd_(draft_);
    accept();
  });
  // No edit signal has fired yet, so the problem line and the button get their first state here.
  update();
  nameField->setFocus(Qt::OtherFocusReason);
}

// Both widgets follow the one optional from problem(): "a/b" shows the message and disables Add,
// ".vue" hides the line and enables it. A hidden label takes no room in the layout.
void TemplateSheet::update() {
  const auto problem = draft_.problem();
  problem_->setText(problem ? QString::fromStdString(*problem) : QString());
  problem_->setVisible(problem.has_value());
  add_->setEnabled(!problem);
}

NewFileTemplatesPage::NewFileTemplatesPage(NewFileTemplateStore& store, std::shared_ptr<UndoManager> undoManager,
                                           std::shared_ptr<Scheduler> scheduler, QWidget* parent)
    : QWidget(parent),
      store_(store),
      undoManager_(std::move(undoManager)),
      undoToast_(*this, scheduler ? std::move(scheduler) : MainContextScheduler::shared()) {
  setObjectName(QStringLiteral("newFilePage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(8);
  auto* title = new QLabel(text("sidebar.newFile"), this);
  title->setFont(PalvexTypography::sheetTitle());
  auto* header = new QLabel(text("newFilePage.section"), this);
  header->setFont(PalvexTypography::captionStrong());
  colour(header, PalvexColor::text2());
  // The callbacks ask the store each time they run and keep no list of their own, so a row number
  // means a position in the enabled templates at that moment.
  list_ = new RowListView(RowListView::Rows{
                              .count = [this] { return static_cast<int>(store_.enabled().size()); },
                              .make = [this](int row) { return makeRow(row); },
                              .move =
                                  [this](const std::set<std::size_t>& offsets, std::size_t destination) {
                                    const auto enabled = store_.enabled();
                                    // The set is sorted, so its first element is the smallest
                                    // offset; checking it against the size keeps enabled[from]
                                    // below within range.
                                    if (offsets.empty() || *offsets.begin() >= enabled.size()) return;
                                    const std::size_t from = *offsets.begin();
                                    // The destination counts positions before the move; the store
                                    // wants the place after it.
                                    const std::size_t index = destination > from ? destination - 1 : destination;
                                    // With three rows, dragging row 0 to the end gives destination
                                    // 3 and index 2; dragging row 2 to the top gives destination 0
                                    // and index 0.
                                    guarded([&] { store_.move(enabled[from].id, static_cast<std::int64_t>(index)); });
                                  },
                              .remove = [this](int row) { askToRemove(row); },
                              .activate = {},
                          },
                          this);
  list_->setObjectName(QStringLiteral("newFilePage.list"));
  list_->setAccessibleName(text("newFilePage.section"));
  addMenu_ = new QMenu(this);
  addMenu_->setObjectName(QStringLiteral("newFilePage.addMenu"));
  add_ = new AddRowButton(
      "newFilePage.add",
      [this] {
        // Rebuilt at each click, so the menu offers the templates that are disabled now.
        rebuildAddMenu();
        addMenu_->popup(add_->mapToGlobal(QPoint(0, add_->height())));
      },
      this);
  auto* footer = new QLabel(text("newFilePage.subtitle"), this);
  footer->setWordWrap(true);
  footer->setFont(PalvexTypography::caption());
  colour(footer, PalvexColor::text2());
  layout->addWidget(title);
  layout->addWidget(header);
  layout->addWidget(list_, 1);
  layout->addWidget(add_);
  layout->addWidget(footer);

  auto* undo = undoShortcut_ = new QShortcut(QKeySequence::Undo, this);
  // The shortcut fires only while focus is on the page or one of its children, leaving undo
  // elsewhere in the window alone.
  undo->setContext(Qt::WidgetWithChildrenShortcut);
  connect(undo, &QShortcut::activated, this, [this] {
    if (undoManager_ && undoManager_->canUndo()) guarded([this] { undoManager_->undo(); });
  });
  auto* redo = redoShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this);
  redo->setContext(Qt::WidgetWithChildrenShortcut);
  connect(redo, &QShortcut::activated, this, [this] {
    if (undoManager_ && undoManager_->canRedo()) guarded([this] { undoManager_->redo(); });
  });

  // This is how changes reach the rows; the handlers above and below do not reload the list
  // themselves. The page keeps a reference to the store, so the store must outlive it.
  observation_ = store_.observe([this](const std::vector<NewFileTemplate>&) { reload(); });
  reload();
}

NewFileTemplatesPage::~NewFileTemplatesPage() = default;

// Runs at each showing because the page may not yet sit in its final window during construction,
// and window() would then search the wrong one for actions.
void NewFileTemplatesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  store_.setUndoManager(undoManager_);
  // In the main window, its own Undo and Redo act on the same history; two
  // shortcuts for one key would make Qt fire neither.
  const auto actions = window()->findChildren<QAction*>();
  const bool windowHasUndo = std::any_of(actions.begin(), actions.end(), [](const QAction* action) {
    return action->shortcut() == QKeySequence(QKeySequence::Undo);
  });
  // An Undo action in the window switches off both shortcuts; Redo is not looked for separately.
  undoShortcut_->setEnabled(!windowHasUndo);
  redoShortcut_->setEnabled(!windowHasUndo);
}

// The toast is not part of the page's layout, so it has to be placed again whenever the size
// changes.
void NewFileTemplatesPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  undoToast_.place();
}

void NewFileTemplatesPage::reload() { list_->reload(); }

// Builds the widget for one enabled template and returns it without a parent, so the caller takes
// it over. An out-of-range row makes at() throw.
QWidget* NewFileTemplatesPage::makeRow(int row) {
  const auto enabled = store_.enabled();
  const NewFileTemplate& item = enabled.at(static_cast<std::size_t>(row));
  auto* widget = new QWidget();
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(10);
  auto* icon = new QLabel(widget);
  icon->setFixedWidth(20);
  icon->setPixmap(symbolIcon(item.symbol).pixmap(QSize(18, 18)));
  auto* label =
      new TwoLineLabel(shown(item.resolvedName()), subtitle(item), TwoLineLabel::TitleWeight::regular, widget);
  // Ignoring the label's own width keeps a long name from widening the row; the stretch below
  // gives it the space that is left.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Captures the widget and not the row number, which goes stale once rows move; rowOf finds the
  // current position at the click.
  auto* remove = new RemoveButton(
      "newFilePage.removeLabel", [this, widget] { askToRemove(list_->rowOf(widget)); }, widget);
  layout->addWidget(icon);
  layout->addWidget(label, 1);
  layout->addWidget(remove);
  return widget;
}

void NewFileTemplatesPage::rebuildAddMenu() {
  // Clearing also deletes the menu's earlier actions, and their connections go with them.
  addMenu_->clear();
  for (const NewFileTemplate& item : store_.disabled()) {
    // An "&" in a template's name would otherwise be taken as a keyboard mnemonic and disappear
    // from the text.
    QAction* action = addMenu_->addAction(symbolIcon(item.symbol), mnemonicEscaped(shown(item.resolvedName())));
    action->setObjectName(QStringLiteral("newFilePage.enable.") + QString::fromStdString(item.id));
    // The id is copied into the handler because the action outlives the loop's reference to the
    // item.
    connect(action, &QAction::triggered, this, [this, id = item.id] { guarded([&] { store_.setEnabled(true, id); }); });
  }
  // With no disabled template the custom entry stands alone, without a divider above it.
  if (!addMenu_->isEmpty()) addMenu_->addSeparator();
  QAction* custom = addMenu_->addAction(text("newFilePage.customTemplate"));
  custom->setObjectName(QStringLiteral("newFilePage.customTemplate"));
  connect(custom, &QAction::triggered, this, &NewFileTemplatesPage::openSheet);
}

void NewFileTemplatesPage::openSheet() {
  if (sheet_) return;
  sheet_ = new TemplateSheet(
      [this](const TemplateDraft& draft) {
        // Stores the resolved values, not the raw fields, so an empty name arrives as the default
        // name.
        guarded([&] { store_.addUserTemplate(draft.resolvedName(), draft.resolvedExtension(), draft.content); });
      },
      this);
  // The sheet deletes itself once closed, so sheet_ has to go null with it, as a QPointer does,
  // for the guard above to let the next one open.
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once; the result comes back through the callback.
  sheet_->open();
}

// Serves both the list's remove callback and the row's button. A row outside the list, or a
// question already open, is ignored.
void NewFileTemplatesPage::askToRemove(int row) {
  const auto enabled = store_.enabled();
  if (confirmation_ || row < 0 || static_cast<std::size_t>(row) >= enabled.size()) return;
  // A copy, because the answer comes later, when the list may have changed; the handler then acts
  // on the id and not on the row.
  const NewFileTemplate item = enabled[static_cast<std::size_t>(row)];
  const std::string shownName = singleLineDisplayText(item.resolvedName(), kShownNameLength);
  const RemovalQuestion question{
      .objectName = QStringLiteral("newFilePage.confirm"),
      .title = QString::fromStdString(
          L10n::format(item.isBuiltIn ? "newFilePage.remove.title %@" : "newFilePage.delete.title %@", shownName)),
      .message = text(item.isBuiltIn ? "menuEditor.remove.message" : "newFilePage.delete.message"),
      .confirmKey = item.isBuiltIn ? "common.remove" : "common.delete",
  };
  confirmation_ = askBeforeRemoving(this, question, [this, item](bool remove) {
    if (!remove) return;
    if (item.isBuiltIn) {
      // Must be taken before the template is disabled, or the toast would restore the list without
      // it.
      auto snapshot = store_.templates();
      guarded([&] { store_.setEnabled(false, item.id); });
      showToast(item, std::move(snapshot));
    } else {
      guarded([&] { store_.deleteUserTemplate(item.id); });
    }
  });
}

// One snapshot is kept, so a later removal replaces the earlier one. Undo puts the whole list
// back, order included, instead of enabling the single template again.
void NewFileTemplatesPage::showToast(const NewFileTemplate& removed, std::vector<NewFileTemplate> snapshot) {
  toastSnapshot_ = std::move(snapshot);
  undoToast_.show(QString::fromStdString(L10n::format("menuEditor.toast.removed %@",
                                                      singleLineDisplayText(removed.resolvedName(), kShownNameLength))),
                  QStringLiteral("newFilePage.toast"), [this] { guarded([this] { store_.replace(toastSnapshot_); }); });
}

}  // namespace palvex
