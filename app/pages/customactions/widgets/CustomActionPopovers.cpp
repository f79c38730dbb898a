/*
 * Builds three popup frames used when editing a custom action: a file type scope editor, a symbol
 * picker and a scrolling help text. The first two keep a working copy of the value they were
 * opened with and pass each accepted change straight to the owner's callback, so there is no
 * confirm step and closing a popup undoes nothing. Starting values are set in ways that do not run
 * the change handlers, so opening a popup reports nothing. The help popup holds no state.
 */
#include "palvex/pages/customactions/widgets/CustomActionPopovers.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "palvex/core/channel/OpenApps.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/customactions/CustomActionIcons.hpp"
#include "palvex/pages/customactions/CustomActionSummaries.hpp"
#include "palvex/pages/customactions/widgets/CustomActionSymbols.hpp"

namespace palvex {

namespace {

// Qt::Popup makes the frame a top-level window that closes on a click outside it, even though it
// has a parent. WA_DeleteOnClose then frees it, so each opening needs a new object, and a plain
// pointer kept by the owner dangles once the popup has closed.
QFrame* makePopup(QFrame* frame) {
  frame->setWindowFlags(Qt::Popup);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setAttribute(Qt::WA_DeleteOnClose);
  return frame;
}

}  // namespace

// Ticks and typed text alter the copy in scope_, and emitChange() hands on the whole scope, not
// just the difference.
FileTypeScopeEditor::FileTypeScopeEditor(const FileTypeScope& scope, std::function<void(const FileTypeScope&)> changed,
                                         QWidget* parent)
    : QFrame(parent), scope_(scope), changed_(std::move(changed)) {
  makePopup(this);
  setObjectName(QStringLiteral("customActions.fileTypes"));
  setFixedWidth(260);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(6);

  all_ = new QRadioButton(text("customActions.fileTypes.all"), this);
  name(all_, QStringLiteral("customActions.fileTypes.all"), all_->text());
  only_ = new QRadioButton(text("customActions.fileTypes.only"), this);
  name(only_, QStringLiteral("customActions.fileTypes.only"), only_->text());
  // The group is exclusive, so choosing one button unchecks the other and both emit toggled. The
  // handlers at the end act only on the button that turned on, which gives one setLimited() call
  // per switch.
  auto* group = new QButtonGroup(this);
  group->addButton(all_);
  group->addButton(only_);
  layout->addWidget(all_);
  layout->addWidget(only_);

  choices_ = new QWidget(this);
  auto* choiceLayout = new QVBoxLayout(choices_);
  choiceLayout->setContentsMargins(20, 0, 0, 0);
  choiceLayout->setSpacing(3);
  for (FileKind kind : CustomActionSummaries::scopeKinds) {
    auto* box = new QCheckBox(QString::fromStdString(L10n::fileKindName(kind)), choices_);
    name(box, QStringLiteral("fileKind.") + QString::fromUtf8(rawValue(kind).data()), box->text());
    // Set before toggled is connected; otherwise filling in the ticks would report a change for
    // each kind already in the scope.
    box->setChecked(scope_.kinds.contains(kind));
    connect(box, &QCheckBox::toggled, this, [this, kind](bool on) {
      if (on) {
        scope_.kinds.insert(kind);
      } else {
        scope_.kinds.erase(kind);
      }
      emitChange();
    });
    choiceLayout->addWidget(box);
  }
  extensions_ = new QLineEdit(choices_);
  name(extensions_, QStringLiteral("openApps.scope.extensions"), text("openApps.scope.extensions"));
  extensions_->setPlaceholderText(text("customActions.fileTypes.extensionsPlaceholder"));
  QStringList sorted;
  for (const auto& extension : scope_.extensions) sorted.push_back(QString::fromStdString(extension));
  extensions_->setText(sorted.join(QStringLiteral(", ")));
  // textEdited fires for the user's typing but not for setText() or clear(), so filling and
  // resetting the field stay silent. The normalised extensions go to scope_ only; the field keeps
  // the text as typed, so the caret does not jump.
  connect(extensions_, &QLineEdit::textEdited, this, [this](const QString& typed) {
    scope_.extensions = OpenAppScope::normalizedExtensions(typed.toStdString());
    emitChange();
  });
  choiceLayout->addWidget(extensions_);
  auto* hint = new QLabel(text("customActions.fileTypes.hint"), choices_);
  hint->setWordWrap(true);
  hint->setFont(PalvexTypography::caption());
  colour(hint, PalvexColor::text2());
  choiceLayout->addWidget(hint);
  layout->addWidget(choices_);

  // The starting mode is read off the scope itself. The buttons are set before their handlers are
  // connected, because setLimited(false) would reset the scope and call back during construction.
  const bool limited = !scope_.isAllFiles();
  (limited ? only_ : all_)->setChecked(true);
  choices_->setEnabled(limited);
  connect(all_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) setLimited(false);
  });
  connect(only_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) setLimited(true);
  });
}

// Switching to limited only enables the choices: scope_ stays as it is, and nothing is reported
// until a kind is ticked or an extension typed.
void FileTypeScopeEditor::setLimited(bool limited) {
  choices_->setEnabled(limited);
  if (limited) return;
  // Back to all files: every tick and the typed extensions go.
  scope_ = FileTypeScope::allFiles();
  for (QCheckBox* box : choices_->findChildren<QCheckBox*>()) {
    // Unblocked, each ticked box would run its own handler and report a change; blocked, the reset
    // ends in the single emitChange() below.
    const QSignalBlocker quiet(box);
    box->setChecked(false);
  }
  extensions_->clear();
  emitChange();
}

void FileTypeScopeEditor::emitChange() {
  if (changed_) changed_(scope_);
}

CustomActionIconPicker::CustomActionIconPicker(const std::string& symbol,
                                               std::function<void(const std::string&)> chosen,
                                               std::function<void()> openBrowser, QWidget* parent)
    : QFrame(parent), symbol_(symbol), chosen_(std::move(chosen)) {
  makePopup(this);
  setObjectName(QStringLiteral("customActions.iconPicker"));
  setFixedWidth(360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);
  for (const auto& group : CustomActionIcons::groups()) {
    auto* title = new QLabel(text(group.titleKey), this);
    title->setFont(PalvexTypography::caption());
    colour(title, PalvexColor::text2());
    layout->addWidget(title);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    int index = 0;
    for (const auto& name : group.symbols) {
      auto* cell = new QToolButton(this);
      const QString qName = QString::fromStdString(name);
      cell->setObjectName(qName);
      cell->setAccessibleName(qName);
      cell->setToolTip(qName.toHtmlEscaped());
      cell->setIcon(CustomActionSymbols::icon(name));
      cell->setIconSize(QSize(18, 18));
      cell->setFixedSize(28, 28);
      cell->setCheckable(true);
      cell->setAutoRaise(true);
      cell->setChecked(name == symbol_);
      // A click on a checkable button toggles it, so clicking the chosen cell again would uncheck
      // it; choose() sets all cells afresh and puts the tick back. showTyped() is called by hand
      // because setText() does not emit textEdited.
      connect(cell, &QToolButton::clicked, this, [this, name] {
        choose(name);
        const QSignalBlocker quiet(field_);
        field_->setText(QString::fromStdString(name));
        showTyped();
      });
      // Ten cells to a row: index 12 lands in row 1, column 2.
      grid->addWidget(cell, index / 10, index % 10);
      cells_.push_back(cell);
      ++index;
    }
    // Column 10 lies past the last cell and takes the spare width, which keeps the cells packed
    // together.
    grid->setColumnStretch(10, 1);
    layout->addLayout(grid);
  }
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  layout->addWidget(divider);

  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  preview_ = new QLabel(this);
  preview_->setFixedSize(28, 28);
  preview_->setAlignment(Qt::AlignCenter);
  field_ = new QLineEdit(QString::fromStdString(symbol_), this);
  name(field_, QStringLiteral("customActions.icon.custom"), text("customActions.icon.custom"));
  field_->setPlaceholderText(text("customActions.icon.customPlaceholder"));
  connect(field_, &QLineEdit::textEdited, this, &CustomActionIconPicker::typed);
  auto* browse = new QPushButton(text("customActions.icon.openSFSymbols"), this);
  name(browse, QStringLiteral("customActions.icon.openSFSymbols"), browse->text());
  browse->setFlat(true);
  connect(browse, &QPushButton::clicked, this, [openBrowser = std::move(openBrowser)] {
    if (openBrowser) openBrowser();
  });
  row->addWidget(preview_);
  row->addWidget(field_, 1);
  row->addWidget(browse);
  layout->addLayout(row);
  hint_ = new QLabel(this);
  hint_->setWordWrap(true);
  hint_->setFont(PalvexTypography::caption());
  layout->addWidget(hint_);
  showTyped();
}

// A typed symbol that is not in the grid matches no cell and leaves them all unchecked.
void CustomActionIconPicker::choose(const std::string& symbol) {
  symbol_ = symbol;
  for (QToolButton* cell : cells_) cell->setChecked(cell->objectName().toStdString() == symbol_);
  if (chosen_) chosen_(symbol_);
}

void CustomActionIconPicker::typed(const QString& text) {
  const std::string name = text.toStdString();
  // A name that cannot be used leaves the chosen symbol as it was.
  if (CustomActionSymbols::isValid(name)) choose(name);
  showTyped();
}

// Judges the text in the field, not symbol_. With unusable text the preview shows a dimmed
// question mark and the hint turns to the danger colour, while symbol_ and the ticked cell keep
// the last usable choice.
void CustomActionIconPicker::showTyped() {
  const std::string typed = field_->text().toStdString();
  const bool valid = CustomActionSymbols::isValid(typed);
  const QIcon icon = CustomActionSymbols::icon(valid ? typed : "questionmark.square.dashed");
  preview_->setPixmap(icon.pixmap(QSize(20, 20), valid ? QIcon::Normal : QIcon::Disabled));
  hint_->setText(text(valid ? "customActions.icon.hint" : "customActions.icon.invalid"));
  colour(hint_, valid ? PalvexColor::text2() : PalvexColor::danger());
}

CustomActionHelpPopover::CustomActionHelpPopover(QWidget* parent) : QFrame(parent) {
  makePopup(this);
  setObjectName(QStringLiteral("customActions.help"));
  setFixedSize(440, 420);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  // The content follows the viewport's width, so the body text wraps and scrolls vertically inside
  // the fixed-size popup.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget(scroll);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(8);
  auto* title = new QLabel(text("customActions.help.title"), content);
  title->setFont(PalvexTypography::sheetTitle());
  auto* body = new QLabel(text("customActions.help.body"), content);
  body->setTextFormat(Qt::PlainText);
  body->setWordWrap(true);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(title);
  layout->addWidget(body);
  layout->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);
}

}  // namespace palvex
