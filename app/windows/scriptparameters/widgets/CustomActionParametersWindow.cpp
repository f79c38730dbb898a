/*
 * Turns the declared parameters into a form and ties it to a pending prompt. The open function
 * builds a dialog around a view that owns its own values model; makeControl() picks a control for
 * each kind, and each control writes the user's edits into that model as they happen. Run passes
 * on the model's normalised answer and Cancel passes on nothing; both go through a shared slot
 * that the prompt's binding reads when the dialog ends. Edits flow one way, from control to model,
 * so a number typed out of range is not corrected in its field.
 */
#include "palvex/windows/scriptparameters/widgets/CustomActionParametersWindow.hpp"

#include <variant>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/HostedContent.hpp"
#include "palvex/feedback/widgets/PromptPanel.hpp"
#include "palvex/feedback/widgets/SegmentedControl.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/support/Overloaded.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// Titles and labels from a script are cut to this many characters.
constexpr std::size_t kShownLength = 60;

// For display only: keys and option values are never passed through here, so a shortened label
// still answers its full value.
QString outside(const std::string& value) { return QString::fromStdString(singleLineDisplayText(value, kShownLength)); }

}  // namespace

CustomActionParametersView::CustomActionParametersView(CustomActionParametersModel model,
                                                       std::function<void(std::optional<Values>)> complete,
                                                       QWidget* parent)
    : QWidget(parent), model_(std::move(model)), complete_(std::move(complete)) {
  setObjectName(QStringLiteral("customActions.parameters"));
  setFixedWidth(420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);
  auto* guide = new QLabel(text("customActions.parameters.guide"), this);
  guide->setWordWrap(true);
  guide->setFont(PalvexTypography::caption());
  colour(guide, PalvexColor::text2());
  layout->addWidget(guide);

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);
  int row = 0;
  for (const auto& parameter : model_.parameters()) {
    auto* title = new QLabel(outside(parameter.title), this);
    // The title comes from the script; without this Qt would guess the format and could render
    // tags in it.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QWidget* control = makeControl(parameter);
    title->setBuddy(control);
    // Rows follow the order of declaration, so the first control made is the one to focus when the
    // panel opens.
    if (!firstControl_) firstControl_ = control;
    grid->addWidget(title, row, 0);
    grid->addWidget(control, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, this);
  // Push buttons in a dialog are auto-default unless told otherwise, so Cancel would become the
  // default button while it has the focus, and Return would then cancel instead of run.
  cancel->setAutoDefault(false);
  QPushButton* run = makeButton("customActions.parameters.run", ButtonStyle::primary, this);
  run->setDefault(true);
  connect(cancel, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function throws, so a view built without a callback simply ignores the
    // click.
    if (complete_) complete_(std::nullopt);
  });
  connect(run, &QPushButton::clicked, this, [this] {
    if (complete_) complete_(model_.answer());
  });
  buttons->addWidget(cancel);
  buttons->addWidget(run);
  layout->addLayout(buttons);
}

// The guide text wraps, so the height depends on the width; it is worked out for the same 420 that
// the constructor fixes.
QSize CustomActionParametersView::sizeHint() const {
  constexpr int width = 420;
  const int height =
      layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : QWidget::sizeHint().height();
  return {width, height};
}

// Builds the control for one parameter, filled from the model, and connects it so that user edits
// go back under the same key. Where the control is a row around the real input, the row gets a
// focus proxy so that setFocus() on the result still reaches that input.
QWidget* CustomActionParametersView::makeControl(const CustomActionParameter& parameter) {
  const std::string key = parameter.key;
  const QString objectName = QStringLiteral("customActions.parameter.") + QString::fromStdString(key);
  const QString spoken = outside(parameter.title);
  QWidget* control = nullptr;
  // There is no catch-all branch, so a new kind of parameter does not compile until it has a
  // control here.
  std::visit(Overloaded{
                 [&](const CustomActionParameter::Choice& choice) {
                   if (CustomActionParametersModel::isCompact(choice.options)) {
                     auto* row = new QWidget(this);
                     auto* rowLayout = new QHBoxLayout(row);
                     rowLayout->setContentsMargins(0, 0, 0, 0);
                     rowLayout->setSpacing(0);
                     auto* segments = new SegmentedControl(row);
                     int index = 0;
                     int chosen = -1;
                     for (const auto& option : choice.options) {
                       // Each segment is named after its option's value, as in
                       // customActions.parameter.mode.slow, and is spoken with the parameter's
                       // title, as in "Mode: Slow", because the label alone would not say what it
                       // sets.
                       QAbstractButton* segment = segments->addSegment(
                           outside(option.label), objectName + QLatin1Char('.') + QString::fromStdString(option.value),
                           index, spoken + QStringLiteral(": ") + outside(option.label));
                       // Stays at -1 if no option matches; if two options share the value, the
                       // later one is chosen.
                       if (model_.value(key) == option.value) chosen = index;
                       connect(segment, &QAbstractButton::toggled, this, [this, key, value = option.value](bool on) {
                         // A change of segment toggles two buttons, one off and one on; only the
                         // one going on may write, or the old choice could overwrite the new.
                         if (on) model_.setValue(key, value);
                       });
                       ++index;
                     }
                     segments->setCurrent(chosen);
                     rowLayout->addWidget(segments);
                     rowLayout->addStretch(1);
                     // The focus goes to the chosen segment, as Tab would.
                     QAbstractButton* focused = segments->group()->button(chosen);
                     // With nothing chosen, no button has the id -1, and the first segment takes
                     // the focus instead.
                     row->setFocusProxy(focused ? focused : segments->group()->button(0));
                     control = row;
                   } else {
                     auto* menu = new QComboBox(this);
                     menu->setObjectName(objectName);
                     menu->setAccessibleName(spoken);
                     for (const auto& option : choice.options) {
                       menu->addItem(outside(option.label), QString::fromStdString(option.value));
                       if (option.value == model_.value(key)) menu->setCurrentIndex(menu->count() - 1);
                     }
                     // Connected only after the menu is filled. The first addItem() makes index 0
                     // current, and with the handler in place that would store the first option in
                     // the model: a remembered "c" would become "a" before its own entry was
                     // reached.
                     connect(menu, &QComboBox::currentIndexChanged, this, [this, key, menu](int index) {
                       // The index is -1 when nothing is selected, which leaves the stored value
                       // alone.
                       if (index >= 0) model_.setValue(key, menu->itemData(index).toString().toStdString());
                     });
                     control = menu;
                   }
                 },
                 [&](const CustomActionParameter::Number& number) {
                   auto* row = new QWidget(this);
                   auto* rowLayout = new QHBoxLayout(row);
                   rowLayout->setContentsMargins(0, 0, 0, 0);
                   rowLayout->setSpacing(6);
                   auto* field = new QLineEdit(QString::fromStdString(model_.value(key)), row);
                   field->setObjectName(objectName);
                   field->setAccessibleName(spoken);
                   field->setFixedWidth(90);
                   // textEdited fires for the user's typing but not for text set by code. The text
                   // is stored as it stands, so a half-typed number is not clamped under the
                   // user's hands.
                   connect(field, &QLineEdit::textEdited, this,
                           [this, key](const QString& typed) { model_.setValue(key, typed.toStdString()); });
                   rowLayout->addWidget(field);
                   // Only a declared range gets a hint: 1...10 shows as "1 – 10".
                   if (number.range) {
                     auto* hint = new QLabel(
                         QString::fromStdString(CustomActionParameter::format(number.range->lower) + " \u2013 " +
                                                CustomActionParameter::format(number.range->upper)),
                         row);
                     hint->setObjectName(objectName + QStringLiteral(".range"));
                     hint->setFont(PalvexTypography::caption());
                     colour(hint, PalvexColor::text3());
                     rowLayout->addWidget(hint);
                   }
                   rowLayout->addStretch(1);
                   row->setFocusProxy(field);
                   control = row;
                 },
                 [&](const CustomActionParameter::Text&) {
                   // Only the shown text goes through lossyUTF8(); the model keeps the remembered
                   // bytes, and they are answered from there unless the user edits the field.
                   auto* field = new QLineEdit(QString::fromStdString(lossyUTF8(model_.value(key))), this);
                   field->setObjectName(objectName);
                   field->setAccessibleName(spoken);
                   connect(field, &QLineEdit::textEdited, this,
                           [this, key](const QString& typed) { model_.setValue(key, typed.toStdString()); });
                   control = field;
                 },
                 [&](const CustomActionParameter::Toggle&) {
                   auto* toggle = new QCheckBox(this);
                   toggle->setObjectName(objectName);
                   toggle->setAccessibleName(spoken);
                   // Set before the handler is connected, so showing the initial state does not
                   // write to the model.
                   toggle->setChecked(model_.isOn(key));
                   connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) { model_.setOn(key, on); });
                   control = toggle;
                 },
             },
             parameter.kind);
  return control;
}

QDialog* openCustomActionParametersPrompt(
    const std::shared_ptr<PendingPrompt<std::map<std::string, std::string>>>& prompt, const std::string& title,
    const std::vector<CustomActionParameter>& parameters, const std::map<std::string, std::string>& values) {
  using Values = std::map<std::string, std::string>;
  // The window title is made a single line and cut to 80 characters, a looser limit than the one
  // for titles and labels inside the panel.
  QDialog* panel = HostedContent::makePromptPanel(QString::fromStdString(singleLineDisplayText(title, 80)));
  panel->setObjectName(QStringLiteral("customActions.parametersPrompt"));
  // Shared by the view's callback and the prompt's binding. It starts empty, so Escape and the
  // close box, which never call the callback, answer nothing.
  auto answered = std::make_shared<std::optional<Values>>();
  auto* view = new CustomActionParametersView(CustomActionParametersModel(parameters, values),
                                              [panel, answered](std::optional<Values> answer) {
                                                *answered = std::move(answer);
                                                // The answer is stored before accept() or reject(),
                                                // which end the dialog at once and may have it read.
                                                // An empty map still counts as an answer: Run with
                                                // no parameters declared accepts.
                                                if (*answered) {
                                                  panel->accept();
                                                } else {
                                                  panel->reject();
                                                }
                                              });
  HostedContent::install(view, *panel);
  // Run, Cancel, Escape and the close box all end here, once.
  bindPromptPanel<Values>(prompt, panel, [answered] { return *answered; });
  // Shown only after the binding is in place, so the panel cannot be ended by the user before the
  // prompt is listening.
  showPromptPanel(*panel);
  // Null when no parameter is declared; the focus is then left where Qt puts it.
  if (QWidget* first = view->firstControl()) first->setFocus(Qt::OtherFocusReason);
  return panel;
}

}  // namespace palvex
