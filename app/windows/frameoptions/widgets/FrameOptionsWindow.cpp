/*
 * Asks for a frame interval and a frame limit in a dialog and answers the prompt with the
 * resulting options. Each edit goes from its widget to a shared FrameOptionsModel, and the model's
 * change callback, `sync`, writes the model's values back into the fields, the status line and the
 * Start button. The callback is set and run once before the widget signals are connected, and the
 * panel is shown only after it has been bound to the prompt.
 */
#include "palvex/windows/frameoptions/widgets/FrameOptionsWindow.hpp"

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
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/windows/frameoptions/FrameOptionsModel.hpp"

namespace palvex {

namespace {

using Preset = FrameOptionsModel::LimitPreset;

constexpr QSize kContentSize{400, 236};

QLabel* unitLabel(std::string_view key, QWidget* parent) {
  auto* label = new QLabel(text(key), parent);
  colour(label, PalvexColor::text2());
  return label;
}

QLineEdit* numberField(std::string_view key, const QString& placeholder, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(keyName(key));
  field->setAccessibleName(text(key));
  field->setPlaceholderText(placeholder);
  field->setFixedWidth(80);
  return field;
}

// The window's box, taller only when its rows need it.
class FrameContent final : public QWidget {
 public:
  // The width is always 400, while 236 is only a floor for the height: a layout that needs 260
  // gives 400 by 260, one that needs 180 gives 400 by 236. Without a layout the needed height
  // counts as 0.
  QSize sizeHint() const override {
    const int needed = layout() ? layout()->minimumSize().height() : 0;
    return {kContentSize.width(), std::max(kContentSize.height(), needed)};
  }
};

}  // namespace

QDialog* openFrameOptionsPrompt(const std::shared_ptr<PendingPrompt<FrameOptions>>& prompt, double duration,
                                const FrameOptions& defaults) {
  QDialog* panel = HostedContent::makePromptPanel(text("frames.title"));
  panel->setObjectName(QStringLiteral("frames"));
  const auto model = std::make_shared<FrameOptionsModel>(duration, defaults);

  auto* content = new FrameContent();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);

  // Labels in one column, fields lined up in the next.
  auto* fields = new QGridLayout();
  fields->setHorizontalSpacing(8);
  fields->setVerticalSpacing(12);
  // Column 3 holds no widget and takes the spare width, so labels, fields and units stay together
  // on the left.
  fields->setColumnStretch(3, 1);
  auto* intervalLabel = new QLabel(text("frames.interval"), content);
  QLineEdit* interval = numberField("frames.interval", QStringLiteral("5"), content);
  intervalLabel->setBuddy(interval);
  fields->addWidget(intervalLabel, 0, 0);
  fields->addWidget(interval, 0, 1);
  fields->addWidget(unitLabel("frames.seconds", content), 0, 2);

  auto* presets = new QComboBox(content);
  presets->setObjectName(QStringLiteral("frames.limit"));
  presets->setAccessibleName(text("frames.limit"));
  for (Preset preset : FrameOptionsModel::allLimitPresets) {
    // The preset's number is stored as item data, so handlers and `sync` find a preset by value
    // and depend neither on its row nor on its translated text.
    presets->addItem(preset == Preset::custom ? text("frames.limit.custom") : QString::number(static_cast<int>(preset)),
                     static_cast<int>(preset));
  }
  auto* limitLabel = new QLabel(text("frames.limit"), content);
  limitLabel->setBuddy(presets);
  fields->addWidget(limitLabel, 1, 0);
  fields->addWidget(presets, 1, 1, 1, 2, Qt::AlignLeft);

  QLineEdit* custom = numberField("frames.limit.custom", QStringLiteral("150"), content);
  fields->addWidget(custom, 2, 1);
  fields->addWidget(unitLabel("frames.limit.unit", content), 2, 2);
  layout->addLayout(fields);

  auto* status = new QLabel(content);
  status->setObjectName(QStringLiteral("frames.status"));
  status->setTextFormat(Qt::PlainText);
  status->setWordWrap(true);
  status->setFont(PalvexTypography::caption());
  // Keeps room for the text even when it is empty, so a short status that comes and goes does not
  // move the rows around it.
  status->setMinimumHeight(32);
  status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(status);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, content);
  // Push buttons in a dialog are auto-default. Without this, a focused Cancel would become the
  // default button and take Return away from Start.
  cancel->setAutoDefault(false);
  QPushButton* start = makeButton("frames.start", ButtonStyle::primary, content);
  start->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(start);
  layout->addLayout(buttons);

  // Model to widgets, without firing the widgets' handlers. The model holds
  // this function, so it holds the model only by address.
  FrameOptionsModel* const state = model.get();
  const auto sync = [=] {
    const QSignalBlocker blockInterval(interval);
    const QSignalBlocker blockPresets(presets);
    const QSignalBlocker blockCustom(custom);
    // Setting the text puts the cursor at the end. When the change came from typing in this very
    // field the texts are already equal, so skipping the write lets the user go on editing in the
    // middle of a number.
    if (interval->text().toStdString() != state->intervalText()) {
      interval->setText(QString::fromStdString(state->intervalText()));
    }
    // A value without an item gives -1 here, which leaves the combo box with nothing chosen.
    presets->setCurrentIndex(presets->findData(static_cast<int>(state->limitPreset())));
    if (custom->text().toStdString() != state->customLimitText()) {
      custom->setText(QString::fromStdString(state->customLimitText()));
    }
    custom->setEnabled(state->limitPreset() == Preset::custom);
    status->setText(QString::fromStdString(state->statusText()));
    colour(status, state->exceedsHardLimit() ? PalvexColor::danger() : PalvexColor::text3());
    // Start is enabled exactly while the model can produce options. A disabled default button also
    // makes Return do nothing.
    start->setEnabled(state->options().has_value());
  };
  model->setOnChange(sync);
  sync();

  // The lambdas share ownership of the model, which keeps it alive after this function has
  // returned. Each connection ends with its widget or with `content`, whichever goes first.
  QObject::connect(interval, &QLineEdit::textChanged, content,
                   [model](const QString& typed) { model->setIntervalText(typed.toStdString()); });
  QObject::connect(custom, &QLineEdit::textChanged, content,
                   [model](const QString& typed) { model->setCustomLimitText(typed.toStdString()); });
  QObject::connect(presets, &QComboBox::currentIndexChanged, content, [model, presets](int) {
    // A number that maps to no preset leaves the model as it is.
    if (auto preset = FrameOptionsModel::limitPreset(presets->currentData().toInt())) model->setLimitPreset(*preset);
  });
  QObject::connect(start, &QPushButton::clicked, panel, [panel, model] {
    // Asks the model again at the click, so the panel is accepted only when there are options to
    // answer with.
    if (model->options()) panel->accept();
  });
  QObject::connect(cancel, &QPushButton::clicked, panel, &QDialog::reject);
  // The lambda reads the model when it is called, so the answer carries the values as edited and
  // not those the panel opened with.
  bindPromptPanel<FrameOptions>(prompt, panel, [model] { return model->options(); });

  HostedContent::install(content, *panel);
  showPromptPanel(*panel);
  // Focus and selection come once the panel is shown, so the first key typed replaces the whole
  // interval.
  interval->setFocus(Qt::OtherFocusReason);
  interval->selectAll();
  return panel;
}

}  // namespace palvex
