/*
 * Builds the batch-rename dialog and answers the waiting prompt with a transaction once the user
 * executes it. The content widget owns the model. Mode segments, text fields and table edits write
 * to that model, whose change callback leads to one refresh() that sets page, status, buttons and
 * preview from its state. The table reads the same model through a reference and keeps no copy of
 * the names. On execute the disk is looked at again, the transaction is put in a shared slot, and
 * then the dialog is accepted. The slot stays empty on any other ending, which the prompt receives
 * as no answer.
 */
#include "palvex/windows/batchrename/widgets/BatchRenameWindow.hpp"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/HostedContent.hpp"
#include "palvex/feedback/widgets/PromptPanel.hpp"
#include "palvex/feedback/widgets/SegmentedControl.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

using Kind = BatchRenameModel::SmartState::Kind;

// A name from the disk or the AI service: valid UTF-8 (U+FFFD for the rest),
// one line, bounded.
QString shownName(const std::string& name) { return QString::fromStdString(singleLineDisplayText(name, 255)); }

// Plain text is forced because Qt would otherwise guess, and a service message containing "<b>"
// would be drawn as markup. Wrapping lets a long text grow downwards within the fixed width.
QLabel* label(const QString& content, const QFont& font, const QColor& color, QWidget* parent) {
  auto* shown = new QLabel(content, parent);
  shown->setTextFormat(Qt::PlainText);
  shown->setWordWrap(true);
  shown->setFont(font);
  colour(shown, color);
  return shown;
}

// Gives the text key for a problem, or an empty view for unchanged, which is no fault and has no
// text. Callers test for unchanged first. The views point at string literals, so they stay valid
// after the return.
std::string_view problemKey(RenameProblem problem) {
  switch (problem) {
    case RenameProblem::empty:
      return "rename.problem.empty";
    case RenameProblem::invalidName:
      return "rename.problem.invalidName";
    case RenameProblem::duplicateInBatch:
      return "rename.problem.duplicateInBatch";
    case RenameProblem::existsOnDisk:
      return "rename.problem.existsOnDisk";
    case RenameProblem::ruleFailed:
      return "rename.problem.ruleFailed";
    case RenameProblem::undecodableName:
      return "rename.problem.undecodableName";
    case RenameProblem::unchanged:
      break;
  }
  return {};
}

// The preview as a table: current name, arrow, new name, note. It reads the
// model's kept preview, so painting computes nothing.
class PreviewTableModel final : public QAbstractTableModel {
 public:
  // The order is the order on screen, and the last entry is the number of columns, 4. Column
  // widths, colours and the tests rely on these positions.
  enum Column { current, arrow, proposed, note, columnCount_ };

  // The rename model is borrowed: the content widget owns it and passes it to this table model.
  explicit PreviewTableModel(BatchRenameModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    // A table has no rows below a cell, so a valid parent gives 0. The count comes from the files
    // and not from the preview, which is why data() checks the row against the preview again.
    return parent.isValid() ? 0 : static_cast<int>(model_.urls().size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columnCount_; }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The proposed column opens for editing in smart mode alone. In the other modes the names
    // follow from the fields, so a typed name would have no place to be kept.
    if (index.column() == proposed && editable()) flags |= Qt::ItemIsEditable;
    return flags;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    const auto row = static_cast<std::size_t>(index.row());
    const auto& items = model_.preview().items;
    // An invalid index has row -1, which the cast turns into a huge number. Both tests come before
    // the item is read, so neither that nor a preview shorter than the file list reads past the
    // end.
    if (!index.isValid() || row >= items.size()) return {};
    const RenamePreviewItem& item = items[row];
    const bool missing = model_.isSourceMissing(row);
    // In smart mode there is nothing worth showing until the service has delivered, so the new
    // name stays an ellipsis while idle, running or failed.
    const bool placeholder = model_.mode() == RenameMode::smart && model_.smartState().kind != Kind::done;
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        switch (index.column()) {
          case current:
            return shownName(item.source.lastPathComponent());
          case arrow:
            return QStringLiteral("→");
          case proposed:
            // The editor starts from the kept name and not from the text on display. That one is
            // cut at 255 and put on one line, and committing it would write the shortened form
            // back as the new name.
            if (role == Qt::EditRole) return QString::fromStdString(lossyUTF8(model_.smartNames()[row]));
            return placeholder ? QStringLiteral("…") : shownName(item.proposedName);
          case note:
            // A missing source comes before a naming problem, since no change of the new name
            // would help. An unchanged name gets no note and is merely greyed below.
            if (missing) return text("rename.problem.sourceMissing");
            if (item.problem && *item.problem != RenameProblem::unchanged) return text(problemKey(*item.problem));
            return {};
        }
        return {};
      case Qt::ToolTipRole:
        // A tooltip takes text that looks like markup as rich text, so the name is escaped: a file
        // called <b>x shows those characters and not a bold x.
        if (index.column() == current) return shownName(item.source.lastPathComponent()).toHtmlEscaped();
        if (index.column() == proposed && !placeholder) return shownName(item.proposedName).toHtmlEscaped();
        return {};
      case Qt::ForegroundRole:
        if (index.column() == current) return PalvexColor::text2();
        if (index.column() == arrow) return PalvexColor::text3();
        // With the source gone the new name turns red too, whatever the rule made of it. Testing
        // this first also spares the lines below a row whose item has no problem of its own.
        if (index.column() == note || missing) return PalvexColor::danger();
        if (!item.problem) return PalvexColor::text();
        return *item.problem == RenameProblem::unchanged ? PalvexColor::text3() : PalvexColor::danger();
      case Qt::FontRole:
        return index.column() == note ? PalvexTypography::label() : PalvexTypography::control();
      default:
        return {};
    }
  }

  // Without a default role here, a call through the base class uses Qt's own, which is the edit
  // role. No dataChanged is sent from here: the edit changes the model, and refresh() then reports
  // the whole table, as one new name can create or clear a duplicate in another row.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || index.column() != proposed || !editable()) return false;
    model_.setSmartName(value.toString().toStdString(), index.row());
    return true;
  }

  // Every row may show something else; the rows themselves stay.
  void refresh() {
    // An empty table has no first cell to name, hence the test. Reporting changed data in place of
    // a reset keeps the scroll position and the current cell.
    if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
  }

 private:
  // Asked by both flags() and setData(), so a cell that cannot be opened cannot be written by a
  // direct call either.
  bool editable() const { return model_.mode() == RenameMode::smart && model_.smartState().kind == Kind::done; }

  BatchRenameModel& model_;
};

// Ties one text field to one member of RenameFields. The key serves as label text, accessible name
// and object name, so the tests find the field by it.
struct FieldDefinition {
  std::string_view key;
  std::string RenameFields::*field;
};

// The order is the order on the page, and the first entry is the one that gets the focus. Smart
// mode returns nothing because makeSmartPage() builds its page by hand.
std::vector<FieldDefinition> fieldDefinitions(RenameMode mode) {
  switch (mode) {
    case RenameMode::replace:
      return {{"rename.field.find", &RenameFields::find}, {"rename.field.replacement", &RenameFields::replacement}};
    case RenameMode::prefix:
      return {{"rename.field.prefix", &RenameFields::prefix}};
    case RenameMode::suffix:
      return {{"rename.field.suffix", &RenameFields::suffix}};
    case RenameMode::sequence:
      return {{"rename.field.baseName", &RenameFields::sequenceBase},
              {"rename.field.start", &RenameFields::sequenceStart}};
    case RenameMode::date:
      return {{"rename.field.dateFormat", &RenameFields::dateFormat}};
    case RenameMode::regex:
      return {{"rename.field.pattern", &RenameFields::pattern},
              {"rename.field.template", &RenameFields::regexTemplate}};
    case RenameMode::smart:
      return {};
  }
  return {};
}

// Pages are added in this order, while refresh() picks one by the mode's number. The order must
// therefore match the enum's values from 0 up, or a mode would show another mode's fields.
constexpr RenameMode kPickerModes[] = {RenameMode::replace,  RenameMode::prefix, RenameMode::suffix,
                                       RenameMode::sequence, RenameMode::date,   RenameMode::regex};

// Joins a prefix and the mode's raw value, so "rename.mode." and regex give "rename.mode.regex".
// The same key names the text and the segment's object name.
std::string modeKey(std::string_view prefix, RenameMode mode) {
  return std::string(prefix) + std::string(rawValue(mode));
}

class BatchRenameContent final : public QWidget {
 public:
  static constexpr int kWidth = 620;

  // The fixed width, and as high as the content needs at that width (a long
  // name or text never widens the window).
  QSize sizeHint() const override {
    // Wrapped labels need more height the narrower they are, so the layout is asked for its height
    // at exactly this width. The plain size hint would assume some other width.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : layout()->totalSizeHint().height();
    return {kWidth, height};
  }

  // Builds the widgets first and connects the model's callback last. The window is needed just for
  // the cancel button; the execute button is left for openBatchRenameWindow to connect.
  BatchRenameContent(std::unique_ptr<BatchRenameModel> model, std::function<void()> openSettings, QDialog* window)
      : model_(std::move(model)), openSettings_(std::move(openSettings)) {
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(0);

    auto* modes = new QHBoxLayout();
    modes->setSpacing(0);
    modes->addStretch(1);
    modes_ = new SegmentedControl(this);
    for (RenameMode mode : kPickerModes) {
      // The segment's id is the mode's number, so the click handler below can cast it straight
      // back.
      modes_->addSegment(text(modeKey("rename.mode.", mode)), QString::fromStdString(modeKey("rename.mode.", mode)),
                         static_cast<int>(mode));
    }
    modes->addWidget(modes_);
    modes->addStretch(1);
    // This signal comes from a user's click and not from setCurrent() in refresh(), so the two do
    // not set each other off. The mode is set first because that switches the page, and
    // focusFirstField() looks at the current page.
    connect(modes_->group(), &QButtonGroup::idClicked, this, [this](int mode) {
      model_->setMode(static_cast<RenameMode>(mode));
      focusFirstField();
    });
    layout->addLayout(modes);

    auto* main = new QHBoxLayout();
    main->setContentsMargins(18, 16, 18, 0);
    main->setSpacing(0);
    pages_ = new QStackedWidget(this);
    pages_->setFixedWidth(220);
    for (RenameMode mode : kPickerModes) pages_->addWidget(makeFieldsPage(mode));
    // Added after the picker's pages, since refresh() finds the smart page as the last one.
    pages_->addWidget(makeSmartPage());
    main->addWidget(pages_, 0, Qt::AlignTop);
    main->addSpacing(18);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedWidth(1);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, PalvexColor::separator());
    divider->setPalette(dividerPalette);
    main->addWidget(divider);
    main->addSpacing(18);

    auto* right = new QVBoxLayout();
    right->setSpacing(6);
    right->addWidget(label(
        QString::fromStdString(L10n::format("rename.fileCount %lld", static_cast<long long>(model_->urls().size()))),
        PalvexTypography::label(), PalvexColor::text3(), this));
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("rename.preview"));
    table_->setAccessibleName(text("rename.batch.title"));
    // The horizontal header has sections once a model is set, and the resize mode of a single
    // column can be set just for a section that exists. So the model comes before the header
    // settings.
    previewModel_ = new PreviewTableModel(*model_, table_);
    table_->setModel(previewModel_);
    // Cutting in the middle keeps both the start of a long name and its extension in view.
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    // Fixed row heights: the view never measures ten thousand rows.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 10);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The new name takes what the fixed columns leave. Of 620 pixels, 36 go to margins, 220 to the
    // fields and 37 to the divider with its gaps, which leaves 327. Less 106 and 22 that is about
    // 199, or about 69 beside a note column of 130.
    table_->horizontalHeader()->setSectionResizeMode(PreviewTableModel::proposed, QHeaderView::Stretch);
    table_->setColumnWidth(PreviewTableModel::current, 106);
    table_->setColumnWidth(PreviewTableModel::arrow, 22);
    // As wide as the longest note, within reason.
    int noteWidth = 0;
    const QFontMetrics noteMetrics(PalvexTypography::label());
    for (std::string_view key :
         {"rename.problem.empty", "rename.problem.invalidName", "rename.problem.duplicateInBatch",
          "rename.problem.existsOnDisk", "rename.problem.sourceMissing"}) {
      // The 12 extra pixels are room for the cell's padding. A text of 118 pixels reaches the
      // limit of 130 below, and a longer one is cut with an ellipsis.
      noteWidth = std::max(noteWidth, noteMetrics.horizontalAdvance(text(key)) + 12);
    }
    noteWidth_ = std::min(noteWidth, 130);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    // These triggers apply in all modes, but the view asks flags() first, so in practice an editor
    // opens in smart mode after names have arrived.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const int rows = std::min<int>(static_cast<int>(model_->urls().size()), 12);
    // Room for up to 12 rows, and for one when the list is empty. With rows of 26 pixels, 3 files
    // give 82 and 12 give 316. With rows of 28, 12 would give 340, so 320 applies and the rest
    // scrolls.
    table_->setFixedHeight(std::min(320, std::max(rows, 1) * table_->verticalHeader()->defaultSectionSize() + 4));
    right->addWidget(table_);
    right->addStretch(1);
    main->addLayout(right, 1);
    // A layout cannot carry a minimum height, so a plain widget holds it. It keeps the window from
    // shrinking to the size of a page with one field.
    auto* mainArea = new QWidget(this);
    mainArea->setLayout(main);
    mainArea->setMinimumHeight(240);
    layout->addWidget(mainArea);

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(18, 16, 18, 16);
    footer->setSpacing(8);
    regenerate_ = makeButton("rename.smart.regenerate", ButtonStyle::tool, this);
    // Push buttons in a dialog are auto-default, and one with the focus would take Return for
    // itself. Switching that off here and on the other secondary buttons leaves Return to the
    // execute button.
    regenerate_->setAutoDefault(false);
    connect(regenerate_, &QPushButton::clicked, this, [this] { model_->generateSuggestions(); });
    footer->addWidget(regenerate_);
    footer->addStretch(1);
    QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, window, &QDialog::reject);
    execute_ = makeButton("rename.execute.none", ButtonStyle::primary, this);
    execute_->setObjectName(QStringLiteral("rename.execute"));
    // Makes Return in a text field click this button. While it is disabled, Return does nothing.
    execute_->setDefault(true);
    footer->addWidget(cancel);
    footer->addWidget(execute_);
    layout->addLayout(footer);

    // refresh() uses the pages, the table and the footer buttons without checking them, so the
    // callback is set after they all exist. The call that follows brings the new widgets to the
    // model's starting state.
    model_->setOnChange([this] { refresh(); });
    refresh();
  }

  BatchRenameModel& model() { return *model_; }
  QPushButton* executeButton() const { return execute_; }

  // Searches the current page alone, so call it after the mode has changed. The smart page has no
  // line edit, which leads to the second search for its text editor.
  void focusFirstField() {
    QWidget* page = pages_->currentWidget();
    if (QWidget* first = page->findChild<QLineEdit*>()) {
      first->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* editor = page->findChild<QPlainTextEdit*>()) {
      editor->setFocus(Qt::OtherFocusReason);
    }
  }

 private:
  QWidget* makeFieldsPage(RenameMode mode) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (const FieldDefinition& definition : fieldDefinitions(mode)) {
      auto* block = new QVBoxLayout();
      block->setSpacing(5);
      QLabel* title = label(text(definition.key), PalvexTypography::label(), PalvexColor::text3(), page);
      auto* field = new QLineEdit(page);
      field->setObjectName(QString::fromUtf8(definition.key.data(), static_cast<int>(definition.key.size())));
      field->setAccessibleName(text(definition.key));
      field->setFont(PalvexTypography::control());
      // Filled before the signal is connected, and textEdited reports typing and not setText, so
      // showing the starting value does not write it back.
      field->setText(QString::fromStdString(model_->fields().*definition.field));
      title->setBuddy(field);
      // The member pointer is copied into the handler because the definition belongs to a
      // temporary list that is gone after the loop.
      connect(field, &QLineEdit::textEdited, this, [this, member = definition.field](const QString& typed) {
        // One member is changed in a copy of all the fields, so what was typed in the other modes
        // is kept when the user switches back.
        RenameFields fields = model_->fields();
        fields.*member = typed.toStdString();
        model_->setFields(fields);
      });
      block->addWidget(title);
      block->addWidget(field);
      layout->addLayout(block);
    }
    // The warning exists on the regex page alone. The pointer is null until then, and refresh()
    // tests it before use.
    if (mode == RenameMode::regex) {
      regexInvalid_ = label(text("rename.regex.invalid"), PalvexTypography::caption(), PalvexColor::danger(), page);
      regexInvalid_->setObjectName(QStringLiteral("rename.regex.invalid"));
      layout->addWidget(regexInvalid_);
    }
    QLabel* hint = label(text(modeKey("rename.hint.", mode)), PalvexTypography::caption(), PalvexColor::text3(), page);
    layout->addWidget(hint);
    layout->addStretch(1);
    return page;
  }

  QWidget* makeSmartPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel* title = label(text("rename.smart.requirement"), PalvexTypography::label(), PalvexColor::text3(), page);
    requirement_ = new QPlainTextEdit(page);
    requirement_->setObjectName(QStringLiteral("rename.smart.requirement"));
    requirement_->setAccessibleName(text("rename.smart.requirement"));
    requirement_->setFont(PalvexTypography::control());
    requirement_->setFixedHeight(64);
    // Tab moves on to the next widget. By default the editor would insert a tab character and hold
    // keyboard users in the field.
    requirement_->setTabChangesFocus(true);
    title->setBuddy(requirement_);
    // This editor has no signal for typing alone, so text set by code reaches the model too. Line
    // breaks are kept.
    connect(requirement_, &QPlainTextEdit::textChanged, this, [this] {
      RenameFields fields = model_->fields();
      fields.smartRequirement = requirement_->toPlainText().toStdString();
      model_->setFields(fields);
    });
    generate_ = makeButton("rename.smart.generate", ButtonStyle::primary, page);
    generate_->setAutoDefault(false);
    connect(generate_, &QPushButton::clicked, this, [this] { model_->generateSuggestions(); });
    auto* status = new QHBoxLayout();
    status->setSpacing(6);
    busy_ = new QProgressBar(page);
    // A range of 0 to 0 makes Qt draw a bar without a known end, since there is no progress to
    // report.
    busy_->setRange(0, 0);
    busy_->setFixedSize(16, 16);
    busy_->setTextVisible(false);
    status_ = label({}, PalvexTypography::caption(), PalvexColor::text2(), page);
    status_->setObjectName(QStringLiteral("rename.smart.status"));
    status->addWidget(busy_, 0, Qt::AlignTop);
    status->addWidget(status_, 1);
    settings_ = makeButton("ai.notConfigured.configure", ButtonStyle::tool, page);
    settings_->setAutoDefault(false);
    connect(settings_, &QPushButton::clicked, this, [this] {
      if (openSettings_) openSettings_();
    });
    layout->addWidget(title);
    layout->addWidget(requirement_);
    layout->addWidget(generate_);
    layout->addLayout(status);
    layout->addWidget(settings_);
    layout->addWidget(label(text("rename.hint.smart"), PalvexTypography::caption(), PalvexColor::text3(), page));
    layout->addStretch(1);
    return page;
  }

  // Sets the widgets from the model without remembering what was shown before, so it can be called
  // after any change and as often as needed.
  void refresh() {
    const RenameMode mode = model_->mode();
    const bool smart = mode == RenameMode::smart;
    // Smart has no segment: none is chosen while it is shown.
    modes_->setCurrent(smart ? -1 : static_cast<int>(mode));
    // The smart page is the last one, and the other modes use their number as the index. Six
    // picker modes put smart at index 6.
    pages_->setCurrentIndex(smart ? pages_->count() - 1 : static_cast<int>(mode));
    if (regexInvalid_) regexInvalid_->setVisible(model_->regexIsInvalid());

    const auto& state = model_->smartState();
    const bool busy = state.busy();
    // An ampersand in a button's text would be taken as a shortcut mark, so translated texts are
    // escaped first.
    generate_->setText(mnemonicEscaped(text(busy ? "rename.smart.generating" : "rename.smart.generate")));
    generate_->setEnabled(!busy);
    busy_->setVisible(busy);
    QString status;
    switch (state.kind) {
      case Kind::idle:
        break;
      case Kind::extracting:
        status = text("rename.smart.status.extracting");
        break;
      case Kind::generating:
        status = text("rename.smart.status.generating");
        break;
      case Kind::done:
        // Counts the files and not the changes: 3 files of which one keeps its name give 3 here
        // and 2 on the execute button.
        status = QString::fromStdString(
            L10n::format("rename.smart.status.done %lld", static_cast<long long>(model_->urls().size())));
        break;
      case Kind::failed:
        // The message may come from outside the program, so it is put on one line and bounded at
        // 300 to keep the page from growing without limit.
        status = QString::fromStdString(singleLineDisplayText(state.message, 300));
        break;
    }
    status_->setText(status);
    colour(status_, state.kind == Kind::failed ? PalvexColor::danger() : PalvexColor::text2());
    // Offered when the failure can be cured in the settings and there is a way to open them. A
    // failure of another kind shows its message alone.
    settings_->setVisible(state.kind == Kind::failed && model_->failureNeedsSettings() && openSettings_);
    regenerate_->setVisible(smart);
    // Stays disabled until names exist. Before that, and after a failure, the generate button on
    // the page is the way to ask.
    regenerate_->setEnabled(state.kind == Kind::done);

    const std::size_t changed = model_->changedCount();
    execute_->setText(mnemonicEscaped(
        changed > 0 ? QString::fromStdString(L10n::format("rename.execute %lld", static_cast<long long>(changed)))
                    : text("rename.execute.none")));
    execute_->setAccessibleName(execute_->text());
    // Kept apart from the count: with 3 changed names and one of them taken, the button says 3 but
    // is disabled until the clash is gone.
    execute_->setEnabled(model_->canExecute());
    // The note column only takes room while some row has a note.
    bool notes = false;
    const auto& items = model_->preview().items;
    // Stops at the first row with a note, as one is enough to decide the width. The conditions
    // match those in data(), so the column is open exactly when some row has text for it.
    for (std::size_t index = 0; index < items.size() && !notes; ++index) {
      notes =
          model_->isSourceMissing(index) || (items[index].problem && *items[index].problem != RenameProblem::unchanged);
    }
    // At width 0 the column vanishes and the stretching name column takes over its room.
    table_->setColumnWidth(PreviewTableModel::note, notes ? noteWidth_ : 0);
    previewModel_->refresh();
  }

  std::unique_ptr<BatchRenameModel> model_;
  std::function<void()> openSettings_;
  SegmentedControl* modes_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* regexInvalid_ = nullptr;
  QPlainTextEdit* requirement_ = nullptr;
  QPushButton* generate_ = nullptr;
  QProgressBar* busy_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* settings_ = nullptr;
  QTableView* table_ = nullptr;
  PreviewTableModel* previewModel_ = nullptr;
  // Measured once in the constructor, since the note texts do not change while the window is open.
  // refresh() switches between this and 0.
  int noteWidth_ = 0;
  QPushButton* regenerate_ = nullptr;
  QPushButton* execute_ = nullptr;
};

}  // namespace

// Creates widgets, so it must run on the main thread. It returns as soon as the window is shown;
// the answer goes to the prompt later, when the dialog ends.
QDialog* openBatchRenameWindow(const std::shared_ptr<PendingPrompt<RenameTransaction>>& prompt,
                               const std::vector<FileURL>& urls, RenameMode mode,
                               BatchRenameWindowDependencies dependencies) {
  // Fills in the usual way to the main thread when the caller gave none. This has to come before
  // the dependencies are moved into the model.
  if (!dependencies.model.postToMain) dependencies.model.postToMain = defaultPostToMain();
  // An ordinary window: normal level, title and close box only.
  auto* window = new QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  window->setWindowTitle(text("rename.batch.title"));
  window->setObjectName(QStringLiteral("rename.batch"));
  // Qt is told not to delete the dialog on closing, so closing it and freeing it stay separate
  // steps.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->setModal(false);
  auto* content = new BatchRenameContent(std::make_unique<BatchRenameModel>(urls, mode, std::move(dependencies.model)),
                                         std::move(dependencies.openSettings), window);
  // Shared by the click handler, which fills it, and the prompt binding, which reads it. Neither
  // has to outlive the other.
  auto answer = std::make_shared<std::optional<RenameTransaction>>();
  // With the content as context object, Qt drops this connection when the content is destroyed, so
  // the raw pointers in the handler are not used after that.
  QObject::connect(content->executeButton(), &QPushButton::clicked, content, [window, content, answer] {
    // The disk as it is now: a file deleted or a name taken since the last
    // edit shows in the preview instead of failing the rename.
    content->model().refresh();
    // The button was enabled at the click, but the refresh may have found a new problem. If b.txt
    // has just been deleted, the window stays open with the note in its row and no answer is
    // given.
    if (!content->model().canExecute()) return;
    *answer = content->model().transaction();
    // Comes after the slot is filled, because accepting ends the dialog and the binding then reads
    // the slot. The other way round an executed rename would arrive as none.
    window->accept();
  });
  HostedContent::install(content, *window);
  // Bound before the window is shown, so a quick close cannot slip by. Cancel, Escape and the
  // close box leave the slot empty and give no transaction.
  bindPromptPanel<RenameTransaction>(prompt, window, [answer] { return *answer; });
  showPromptPanel(*window);
  // Done after showing, so it overrides the widget Qt would pick first and the user can type at
  // once.
  content->focusFirstField();
  return window;
}

}  // namespace palvex
