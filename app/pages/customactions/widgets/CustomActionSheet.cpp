/*
 * Lets the user create or edit one custom action in a window-modal dialog that works on a draft.
 * Controls write their values into draft_ from their signal handlers, and updateControls() derives
 * from the draft what is visible, enabled and shown. The script takes a slower path: an edit only
 * schedules a refresh, which later copies the text to the draft and rebuilds the list of declared
 * parameters if the text differs. Reading the draft or saving flushes a pending refresh first. The
 * notification permission is asked on a separate thread, and its answer is dropped if the sheet is
 * gone.
 */
#include "palvex/pages/customactions/widgets/CustomActionSheet.hpp"

#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "palvex/core/catalogue/CustomActionParameters.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/Popover.hpp"
#include "palvex/feedback/widgets/SegmentedControl.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/customactions/CustomActionSummaries.hpp"
#include "palvex/pages/customactions/CustomActionTimeouts.hpp"
#include "palvex/pages/customactions/widgets/CustomActionPopovers.hpp"
#include "palvex/pages/customactions/widgets/CustomActionSymbols.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// How long the copy button reads "copied".
constexpr auto kCopiedFor = std::chrono::seconds(2);

QString outside(const std::string& value) { return QString::fromStdString(lossyUTF8(value)); }

QLabel* sectionHeader(std::string_view key, QWidget* parent) {
  auto* label = new QLabel(text(key), parent);
  label->setFont(PalvexTypography::captionStrong());
  colour(label, PalvexColor::text2());
  return label;
}

QFrame* group(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setFrameShape(QFrame::StyledPanel);
  return frame;
}

// A segmented picker of `values`, `current` chosen.
template <typename Value, std::size_t N>
QWidget* segments(const std::array<Value, N>& values, Value current, std::function<void(Value)> chosen,
                  QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* control = new SegmentedControl(box);
  for (std::size_t index = 0; index < N; ++index) {
    const Value value = values[index];
    const std::string key = titleKey(value);
    QAbstractButton* button = control->addSegment(text(key), QString::fromStdString(key), static_cast<int>(index));
    // Set before this button's toggled is connected, so showing the current value does not call
    // chosen. For the target picker that call would reach updateControls() while widgets further
    // down the form do not exist yet.
    if (value == current) control->setCurrent(static_cast<int>(index));
    // The handler outlives this function, so it captures chosen and value by copy. A button being
    // switched off also emits toggled; only the one switched on is passed on.
    QObject::connect(button, &QAbstractButton::toggled, box, [chosen, value](bool on) {
      if (on) chosen(value);
    });
  }
  layout->addWidget(control);
  layout->addStretch(1);
  return box;
}

}  // namespace

// Services left empty get working defaults here, so the rest of the sheet can call them without a
// check. The exception is notificationsAuthorized: without it notifiesToggled() asks nothing.
CustomActionSheet::CustomActionSheet(CustomActionDraft draft, CustomActionSheetServices services,
                                     std::function<std::optional<CustomAction>(const UUID&)> stored,
                                     std::function<void(const CustomAction&)> onSave, QWidget* parent)
    : QDialog(parent),
      draft_(std::move(draft)),
      services_(std::move(services)),
      stored_(std::move(stored)),
      onSave_(std::move(onSave)) {
  if (!services_.postToMain) services_.postToMain = defaultPostToMain();
  if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
  if (!services_.scheduler) services_.scheduler = MainContextScheduler::shared();
  if (!services_.copyText) {
    services_.copyText = [](const std::string& value) {
      if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(value));
    };
  }
  if (!services_.openSymbolBrowser) services_.openSymbolBrowser = CustomActionSymbols::openSymbolBrowser;

  setObjectName(QStringLiteral("customActions.sheet"));
  setWindowModality(Qt::WindowModal);
  setWindowTitle(text(draft_.isNew ? "customActions.sheet.new" : "customActions.sheet.edit"));
  resize(600, 700);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  layout->addWidget(buildHeader());
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Keeps the scroll area itself out of the tab order; the fields inside it still take the focus.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(buildForm());
  layout->addWidget(scroll, 1);
  layout->addWidget(buildFooter());

  // rebuildParameters() reads parsedScript_ and not the draft, so the script is recorded first.
  // Both calls below touch widgets of the header, form and footer and therefore follow the three
  // build functions.
  parsedScript_ = draft_.script;
  rebuildParameters();
  updateControls();
  name_->setFocus(Qt::OtherFocusReason);
}

// The flag is shared with any permission check still running, whose answer reads it before
// touching the sheet.
CustomActionSheet::~CustomActionSheet() { *alive_ = false; }

QWidget* CustomActionSheet::buildHeader() {
  auto* header = new QWidget(this);
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  titleIcon_ = new QLabel(header);
  title_ = new QLabel(text(draft_.isNew ? "customActions.sheet.new" : "customActions.sheet.edit"), header);
  title_->setFont(PalvexTypography::sheetTitle());
  helpButton_ = new QPushButton(text("customActions.help.open"), header);
  name(helpButton_, QStringLiteral("customActions.help.open"), helpButton_->text());
  helpButton_->setFlat(true);
  connect(helpButton_, &QPushButton::clicked, this, [this] {
    auto* help = new CustomActionHelpPopover(this);
    showPopover(*help, *helpButton_, PopoverSide::below);
  });
  copyButton_ = new QPushButton(text("customActions.aiPrompt.copy"), header);
  name(copyButton_, QStringLiteral("customActions.aiPrompt.copy"), copyButton_->text());
  copyButton_->setFlat(true);
  connect(copyButton_, &QPushButton::clicked, this, &CustomActionSheet::copyPrompt);
  layout->addWidget(titleIcon_);
  layout->addWidget(title_);
  layout->addStretch(1);
  layout->addWidget(helpButton_);
  layout->addWidget(copyButton_);
  return header;
}

QWidget* CustomActionSheet::buildForm() {
  auto* form = new QWidget(this);
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  // What it is and what it works on.
  QFrame* basics = group(form);
  auto* basicsLayout = new QFormLayout(basics);
  name_ = new QLineEdit(outside(draft_.name), basics);
  name(name_, QStringLiteral("customActions.sheet.name"), text("customActions.sheet.name"));
  name_->setPlaceholderText(text("customActions.sheet.namePlaceholder"));
  // Runs for typing only, so a name left alone keeps its original bytes in the draft, even where
  // the field shows a repaired form of them.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& value) { draft_.name = value.toStdString(); });
  basicsLayout->addRow(text("customActions.sheet.name"), name_);

  iconButton_ = new QPushButton(basics);
  name(iconButton_, QStringLiteral("customActions.sheet.icon"), text("customActions.sheet.icon"));
  // The picker starts from the draft's symbol at the time of the click and reports each choice at
  // once through setSymbol(), so the sheet behind it changes while the picker is still open.
  connect(iconButton_, &QPushButton::clicked, this, [this] {
    iconPicker_ = new CustomActionIconPicker(
        draft_.symbol, [this](const std::string& symbol) { setSymbol(symbol); }, services_.openSymbolBrowser, this);
    showPopover(*iconPicker_, *iconButton_, PopoverSide::below);
  });
  basicsLayout->addRow(text("customActions.sheet.icon"), iconButton_);

  // The std::function type is spelled out because Value cannot be deduced through that parameter
  // from a bare lambda.
  QWidget* target = segments(allCustomActionTargets, draft_.target,
                             std::function<void(CustomActionTarget)>([this](CustomActionTarget value) {
                               draft_.target = value;
                               updateControls();
                             }),
                             basics);
  target->setObjectName(QStringLiteral("customActions.sheet.target"));
  basicsLayout->addRow(text("customActions.sheet.target"), target);

  fileTypesButton_ = new QPushButton(basics);
  name(fileTypesButton_, QStringLiteral("customActions.sheet.fileTypes"), text("customActions.sheet.fileTypes"));
  connect(fileTypesButton_, &QPushButton::clicked, this, [this] {
    fileTypes_ = new FileTypeScopeEditor(
        draft_.fileTypes,
        [this](const FileTypeScope& scope) {
          draft_.fileTypes = scope;
          updateControls();
        },
        this);
    showPopover(*fileTypes_, *fileTypesButton_, PopoverSide::below);
  });
  auto* fileTypesLabel = new QLabel(text("customActions.sheet.fileTypes"), basics);
  basicsLayout->addRow(fileTypesLabel, fileTypesButton_);
  // updateControls() finds the form row through this field widget and hides the label along with
  // it.
  fileTypesRow_ = fileTypesButton_;
  fileTypesLabel->setBuddy(fileTypesButton_);

  multiple_ = new QCheckBox(mnemonicEscaped(text("customActions.sheet.multiple")), basics);
  name(multiple_, QStringLiteral("customActions.sheet.multiple"), text("customActions.sheet.multiple"));
  multiple_->setChecked(draft_.allowsMultipleSelection);
  // updateControls() has to run here because perItem_ is enabled only while multiple selection is
  // allowed.
  connect(multiple_, &QCheckBox::toggled, this, [this](bool on) {
    draft_.allowsMultipleSelection = on;
    updateControls();
  });
  basicsLayout->addRow(multiple_);
  perItem_ = new QCheckBox(mnemonicEscaped(text("customActions.sheet.perItem")), basics);
  name(perItem_, QStringLiteral("customActions.sheet.perItem"), text("customActions.sheet.perItem"));
  perItem_->setToolTip(text("customActions.sheet.perItemHint").toHtmlEscaped());
  perItem_->setChecked(draft_.runsPerItem);
  connect(perItem_, &QCheckBox::toggled, this, [this](bool on) { draft_.runsPerItem = on; });
  basicsLayout->addRow(perItem_);
  layout->addWidget(basics);

  // The script.
  layout->addWidget(sectionHeader("customActions.sheet.script", form));
  script_ = new QPlainTextEdit(form);
  name(script_, QStringLiteral("customActions.sheet.script"), text("customActions.sheet.script"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  script_->setFont(mono);
  // Tab leaves the editor instead of typing a tab, so the controls below can be reached from the
  // keyboard.
  script_->setTabChangesFocus(true);
  script_->setLineWrapMode(QPlainTextEdit::NoWrap);
  script_->setMinimumHeight(140);
  // Filled before textChanged is connected, so opening the sheet schedules no refresh. Until the
  // first edit the draft keeps the script it came with, not the converted text the editor shows.
  script_->setPlainText(QString::fromStdString(lossyUTF8(draft_.script)));
  connect(script_, &QPlainTextEdit::textChanged, this, &CustomActionSheet::scheduleRefresh);
  layout->addWidget(script_);
  layout->addWidget(captionLabel(text("customActions.sheet.inputHint.short"), form));

  // What the script declares.
  parametersSection_ = new QWidget(form);
  auto* parametersOuter = new QVBoxLayout(parametersSection_);
  parametersOuter->setContentsMargins(0, 0, 0, 0);
  parametersOuter->addWidget(sectionHeader("customActions.sheet.parameters", parametersSection_));
  QFrame* parametersGroup = group(parametersSection_);
  parametersLayout_ = new QVBoxLayout(parametersGroup);
  parametersOuter->addWidget(parametersGroup);
  asksParameters_ = new QCheckBox(mnemonicEscaped(text("customActions.sheet.asksParameters")), parametersSection_);
  name(asksParameters_, QStringLiteral("customActions.sheet.asksParameters"),
       text("customActions.sheet.asksParameters"));
  asksParameters_->setToolTip(text("customActions.sheet.asksParametersHint").toHtmlEscaped());
  asksParameters_->setChecked(draft_.asksParameters);
  connect(asksParameters_, &QCheckBox::toggled, this, [this](bool on) { draft_.asksParameters = on; });
  parametersOuter->addWidget(asksParameters_);
  layout->addWidget(parametersSection_);

  // Output, notification, time-out.
  layout->addWidget(sectionHeader("customActions.sheet.output", form));
  QFrame* output = group(form);
  auto* outputLayout = new QFormLayout(output);
  QWidget* outputPicker = segments(
      allCustomActionOutputs, draft_.output,
      std::function<void(CustomActionOutput)>([this](CustomActionOutput value) { draft_.output = value; }), output);
  outputPicker->setObjectName(QStringLiteral("customActions.sheet.output"));
  outputLayout->addRow(text("customActions.sheet.output"), outputPicker);
  notify_ = new QCheckBox(mnemonicEscaped(text("customActions.sheet.notify")), output);
  name(notify_, QStringLiteral("customActions.sheet.notify"), text("customActions.sheet.notify"));
  notify_->setToolTip(text("customActions.sheet.notifyHint").toHtmlEscaped());
  notify_->setChecked(draft_.notifies);
  connect(notify_, &QCheckBox::toggled, this, &CustomActionSheet::notifiesToggled);
  outputLayout->addRow(notify_);
  notifyWithOutput_ = new QCheckBox(mnemonicEscaped(text("customActions.sheet.notifyWithOutput")), output);
  name(notifyWithOutput_, QStringLiteral("customActions.sheet.notifyWithOutput"),
       text("customActions.sheet.notifyWithOutput"));
  notifyWithOutput_->setToolTip(text("customActions.sheet.notifyHint").toHtmlEscaped());
  notifyWithOutput_->setChecked(draft_.notifiesWithOutput);
  connect(notifyWithOutput_, &QCheckBox::toggled, this, [this](bool on) { draft_.notifiesWithOutput = on; });
  outputLayout->addRow(notifyWithOutput_);
  timeout_ = new QComboBox(output);
  name(timeout_, QStringLiteral("customActions.sheet.timeout"), text("customActions.sheet.timeout"));
  timeout_->setToolTip(text("customActions.sheet.timeoutHint").toHtmlEscaped());
  // The first addItem() on an empty box makes entry 0 current, and setCurrentIndex() may then move
  // on from it. The handler is connected only after the loop; earlier, it could overwrite the
  // draft's time-out with the first choice.
  for (double value : CustomActionTimeouts::choices(draft_.timeout)) {
    timeout_->addItem(QString::fromStdString(CustomActionTimeouts::title(value)), value);
    // NaN equals nothing, so its entry is found by place rather than value.
    if (value == draft_.timeout || (std::isnan(value) && std::isnan(draft_.timeout))) {
      timeout_->setCurrentIndex(timeout_->count() - 1);
    }
  }
  connect(timeout_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The index is -1 when nothing is selected, and the draft's value then stays as it is.
    if (index >= 0) draft_.timeout = timeout_->itemData(index).toDouble();
  });
  outputLayout->addRow(text("customActions.sheet.timeout"), timeout_);
  layout->addWidget(output);
  notifyDenied_ = captionLabel(text("customActions.sheet.notifyDenied"), form);
  notifyDenied_->setObjectName(QStringLiteral("customActions.sheet.notifyDenied"));
  layout->addWidget(notifyDenied_);
  layout->addStretch(1);
  return form;
}

QWidget* CustomActionSheet::buildFooter() {
  auto* footer = new QWidget(this);
  auto* layout = new QHBoxLayout(footer);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);
  QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, footer);
  // Buttons in a QDialog are auto-default, and such a button becomes the default while it has the
  // focus. With this off, Cancel does not take that role from the save button.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  saveButton_ = makeButton(draft_.isNew ? "customActions.sheet.add" : "common.save", ButtonStyle::primary, footer);
  saveButton_->setDefault(true);
  connect(saveButton_, &QPushButton::clicked, this, &CustomActionSheet::save);
  layout->addWidget(cancel);
  layout->addWidget(saveButton_);
  return footer;
}

// Flushes a waiting script edit first, so the caller does not get the previous script. The
// reference points into the sheet, and later edits show through it.
const CustomActionDraft& CustomActionSheet::draft() {
  refreshNow();
  return draft_;
}

void CustomActionSheet::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  // Typing, pasting or replacing the whole text all end in one parse on the
  // next turn of the loop.
  QMetaObject::invokeMethod(this, &CustomActionSheet::refresh, Qt::QueuedConnection);
}

// The queued call is not withdrawn: it arrives later, finds refreshPending_ false and returns at
// the top of refresh().
void CustomActionSheet::refreshNow() {
  if (refreshPending_) refresh();
}

void CustomActionSheet::refresh() {
  if (!refreshPending_) return;
  refreshPending_ = false;
  draft_.script = script_->toPlainText().toStdString();
  // An edit that ends in the same text, such as a letter typed and deleted within one turn of the
  // loop, leaves the parameter rows alone. updateControls() runs either way.
  if (draft_.script != parsedScript_) {
    parsedScript_ = draft_.script;
    rebuildParameters();
  }
  updateControls();
}

// Builds the rows from parsedScript_, so callers set that first. The old rows leave the layout
// before new ones go in; a script with two parameters and one problem gives three rows, the
// parameters first.
void CustomActionSheet::rebuildParameters() {
  while (QLayoutItem* item = parametersLayout_->takeAt(0)) {
    // takeAt() hands over the layout item but not the widget, which still belongs to its parent,
    // so each is disposed of separately. deleteLater() puts off the widget's end until control is
    // back in the event loop.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  const auto parsed = CustomActionParameters::parse(parsedScript_);
  // Problems alone still show the section, but then without the checkbox, since there is no
  // parameter to ask for.
  parametersSection_->setVisible(!parsed.parameters.empty() || !parsed.problems.empty());
  asksParameters_->setVisible(!parsed.parameters.empty());
  QWidget* host = parametersLayout_->parentWidget();
  for (const auto& parameter : parsed.parameters) {
    auto* row = new QWidget(host);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QString::fromStdString(singleLineDisplayText(parameter.title, 60)), row);
    // The title comes from the script, so markup in it is shown as typed and not interpreted.
    title->setTextFormat(Qt::PlainText);
    auto* summary =
        new QLabel(QString::fromStdString(singleLineDisplayText(CustomActionSummaries::parameter(parameter), 80)), row);
    summary->setTextFormat(Qt::PlainText);
    colour(summary, PalvexColor::text2());
    summary->setObjectName(QStringLiteral("customActions.parameter.") + QString::fromStdString(parameter.key));
    rowLayout->addWidget(title);
    rowLayout->addStretch(1);
    rowLayout->addWidget(summary);
    parametersLayout_->addWidget(row);
  }
  for (const auto& problem : parsed.problems) {
    auto* row = new QWidget(host);
    row->setObjectName(QStringLiteral("customActions.parameters.problem"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(row);
    icon->setPixmap(CustomActionSymbols::icon("exclamationmark.triangle").pixmap(QSize(14, 14)));
    auto* label =
        new QLabel(QString::fromStdString(L10n::format("customActions.parameters.problem %lld", problem.line)), row);
    label->setTextFormat(Qt::PlainText);
    colour(label, PalvexColor::danger());
    // The unreadable line itself, as plain text: a tooltip reads markup.
    row->setToolTip(QString::fromStdString(lossyUTF8(problem.text)).toHtmlEscaped());
    label->setToolTip(row->toolTip());
    rowLayout->addWidget(icon);
    rowLayout->addWidget(label, 1);
    parametersLayout_->addWidget(row);
  }
}

// Reads draft_ and notificationsDenied_ and writes neither, so it can be called after any change
// and as often as needed, once all the widgets have been built.
void CustomActionSheet::updateControls() {
  const QIcon icon = CustomActionSymbols::icon(draft_.symbol);
  titleIcon_->setPixmap(icon.pixmap(QSize(18, 18)));
  iconButton_->setIcon(icon);
  iconButton_->setText(mnemonicEscaped(QString::fromStdString(singleLineDisplayText(draft_.symbol, 40))));
  // Only the folders target hides the file types. The scope stays in the draft, so switching to
  // folders and back brings the same one up again.
  const bool showsFileTypes = draft_.target != CustomActionTarget::folders;
  fileTypesRow_->setVisible(showsFileTypes);
  // Hiding the field alone would not cover its label; setRowVisible() takes the whole row.
  if (auto* form = qobject_cast<QFormLayout*>(fileTypesRow_->parentWidget()->layout())) {
    form->setRowVisible(fileTypesRow_, showsFileTypes);
  }
  fileTypesButton_->setText(mnemonicEscaped(
      QString::fromStdString(singleLineDisplayText(CustomActionSummaries::scope(draft_.fileTypes), 60))));
  // This and the next control are disabled, not unticked: the draft keeps their values, and the
  // earlier tick is still there when they are enabled again.
  perItem_->setEnabled(draft_.allowsMultipleSelection);
  notifyWithOutput_->setEnabled(draft_.notifies);
  // Both conditions are needed: a denial learnt earlier stays recorded when notifying is switched
  // off, but the warning is then hidden.
  notifyDenied_->setVisible(draft_.notifies && notificationsDenied_);
  saveButton_->setEnabled(draft_.canSave(CustomActionSymbols::isDrawable));
}

void CustomActionSheet::setSymbol(const std::string& symbol) {
  draft_.symbol = symbol;
  updateControls();
}

// The sheet reflects the new value at once, and permission is asked only when notifying was
// switched on. Until the answer arrives, the warning follows the last known one.
void CustomActionSheet::notifiesToggled(bool on) {
  draft_.notifies = on;
  updateControls();
  if (!on || !services_.notificationsAuthorized) return;
  // Asking the desktop blocks on the session bus: on a thread of its own,
  // with the answer posted back to a sheet that may be gone by then.
  std::thread([check = services_.notificationsAuthorized, post = services_.postToMain, alive = alive_,
               sheet = QPointer<CustomActionSheet>(this)] {
    // Stays false when the check throws, so a failed check shows the same warning as a refusal.
    bool authorized = false;
    try {
      authorized = check();
    } catch (const std::exception& error) {
      Log::app().error("Could not ask for the notification permission", error);
    }
    post([authorized, alive, sheet] {
      // Both guards are read when the answer is delivered, not when the thread starts, because the
      // sheet can close in between. The detached thread is never joined and works on copies of the
      // services, so it can outlast the sheet.
      if (!*alive || !sheet) return;
      sheet->notificationsDenied_ = !authorized;
      sheet->updateControls();
    });
  }).detach();
}

void CustomActionSheet::copyPrompt() {
  services_.copyText(L10n::string("customActions.aiPrompt.body"));
  copyButton_->setText(text("customActions.aiPrompt.copied"));
  // The button is held through a QPointer because the sheet may be closed and deleted before the
  // two seconds are up.
  copiedReset_ = services_.scheduler->schedule(kCopiedFor, [button = QPointer<QPushButton>(copyButton_)] {
    if (button) button->setText(text("customActions.aiPrompt.copy"));
  });
}

// Flushing first puts the last keystrokes into the draft, and the check is repeated because that
// flush can change what the button's state was based on. The stored action is looked up by id only
// now, so makeAction() gets the one held at saving and not at opening, or nullopt when there is no
// lookup. onSave_ runs before accept() closes the sheet.
void CustomActionSheet::save() {
  refreshNow();
  if (!draft_.canSave(CustomActionSymbols::isDrawable)) return;
  const CustomAction action = draft_.makeAction(stored_ ? stored_(draft_.id) : std::nullopt, services_.now());
  if (onSave_) onSave_(action);
  accept();
}

}  // namespace palvex
