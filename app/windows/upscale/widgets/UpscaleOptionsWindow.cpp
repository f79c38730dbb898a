/*
 * Builds the dialog that asks for upscale settings and returns the user's choice through a pending
 * prompt. A private content widget owns an options model: a user action goes from a control into a
 * model setter, and the model's change callback then writes the whole state back into the
 * controls. Nothing is chosen in the controls alone, so dependent lists and the run button follow
 * the model. The opening function joins this widget to a panel, and a run click copies the model's
 * options into a shared answer that the prompt reads.
 */
#include "palvex/windows/upscale/widgets/UpscaleOptionsWindow.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/HostedContent.hpp"
#include "palvex/feedback/widgets/PromptPanel.hpp"
#include "palvex/feedback/widgets/SegmentedControl.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/windows/upscale/UpscaleOptionsModel.hpp"

namespace palvex {

namespace {

QString plain(const std::string& outside) { return QString::fromStdString(singleLineDisplayText(outside, 60)); }

// The window's controls, bound to one model: every change of the model
// refills them from it, with their signals blocked.
class UpscaleOptionsContent final : public QWidget {
 public:
  // Used by both setFixedWidth() and sizeHint(), which must agree. With margins of 20 on each
  // side, rows get 480 - 40 = 440 pixels.
  static constexpr int kWidth = 480;

  // The fixed width, and as high as the content needs at that width (a long
  // name or text never widens the window).
  QSize sizeHint() const override {
    // Wrapped labels make the height depend on the width, so the layout is asked for its height at
    // kWidth; the plain size hint serves only when no item has such a dependency.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : layout()->totalSizeHint().height();
    return {kWidth, height};
  }

  // Takes ownership of the model. The panel is used only as the target of the cancel button and is
  // not kept.
  UpscaleOptionsContent(std::unique_ptr<UpscaleOptionsModel> model, std::function<void()> openTools, QDialog* panel)
      : model_(std::move(model)), openTools_(std::move(openTools)) {
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(captionLabel(text("upscale.guide"), this));

    auto* engines = new QVBoxLayout();
    engines->setSpacing(4);
    auto* engineGroup = new QButtonGroup(this);
    // Engines that are not installed are listed too, but their rows are disabled, so they can be
    // seen and not picked.
    for (UpscaleEngine engine : allUpscaleEngines) {
      const bool installed = model_->isInstalled(engine);
      QString title = mnemonicEscaped(plain(UpscaleEngines::name(engine)));
      if (!installed) title += QStringLiteral(" — ") + text("upscale.notInstalled");
      auto* row = new QRadioButton(title, this);
      row->setObjectName(QStringLiteral("upscale.engine.") + QString::fromUtf8(rawValue(engine).data()));
      row->setAccessibleName(title);
      row->setFont(PalvexTypography::bodyStrong());
      row->setEnabled(installed);
      engineGroup->addButton(row);
      // toggled fires for the row switched off as well as the one switched on; only the latter may
      // set the engine, or one click would set it twice.
      connect(row, &QRadioButton::toggled, this, [this, engine](bool on) {
        if (on) model_->setEngine(engine);
      });
      auto* summary = captionLabel(text(UpscaleEngines::summaryKey(engine)), this);
      summary->setContentsMargins(24, 0, 0, 4);
      summary->setEnabled(installed);
      engines->addWidget(row);
      engines->addWidget(summary);
      engineRows_.push_back({engine, row});
    }
    layout->addLayout(engines);

    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    modelPicker_ = new QComboBox(this);
    modelPicker_->setObjectName(QStringLiteral("upscale.model"));
    modelPicker_->setAccessibleName(text("upscale.model"));
    // Sizes the picker by the 20 characters set below instead of its longest entry, so a long
    // custom model name cannot push the form wider.
    modelPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    modelPicker_->setMinimumContentsLength(20);
    connect(modelPicker_, &QComboBox::activated, this,
            [this](int index) { model_->setModelSelection(modelPicker_->itemData(index).toString().toStdString()); });
    form->addRow(text("upscale.model"), modelPicker_);
    scales_ = new SegmentedControl(this);
    // idClicked carries the segment's id, and refresh() gives each segment its scale as id, so the
    // value goes to the model without a lookup.
    connect(scales_->group(), &QButtonGroup::idClicked, this, [this](int scale) { model_->setScale(scale); });
    form->addRow(text("upscale.scale"), scales_);
    denoisePicker_ = new QComboBox(this);
    denoisePicker_->setObjectName(QStringLiteral("upscale.denoise"));
    denoisePicker_->setAccessibleName(text("upscale.denoise"));
    // The level is read from the item's data because it need not equal the row: with levels -1, 0
    // and 3, picking the third row passes 3, not 2.
    connect(denoisePicker_, &QComboBox::activated, this,
            [this](int index) { model_->setDenoise(denoisePicker_->itemData(index).toInt()); });
    form->addRow(text("upscale.denoise"), denoisePicker_);
    layout->addLayout(form);

    tta_ = new QCheckBox(mnemonicEscaped(text("upscale.tta")), this);
    tta_->setObjectName(QStringLiteral("upscale.tta"));
    tta_->setAccessibleName(text("upscale.tta"));
    connect(tta_, &QCheckBox::toggled, this, [this](bool on) { model_->setTta(on); });
    compress_ = new QCheckBox(mnemonicEscaped(text("upscale.compressAfter")), this);
    compress_->setObjectName(QStringLiteral("upscale.compressAfter"));
    compress_->setAccessibleName(text("upscale.compressAfter"));
    connect(compress_, &QCheckBox::toggled, this, [this](bool on) { model_->setCompressAfter(on); });
    layout->addWidget(tta_);
    layout->addWidget(compress_);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    // Read once, when the row is built: an unset hook shows no link at all.
    if (model_->hasMissingEngines() && openTools_) {
      auto* link = new QPushButton(mnemonicEscaped(text("upscale.openTools")), this);
      link->setObjectName(QStringLiteral("upscale.openTools"));
      link->setAccessibleName(text("upscale.openTools"));
      link->setFlat(true);
      // Push buttons in a dialog are auto-default, and Enter would press this one while it has the
      // focus; turned off here and on cancel, Enter stays with the run button.
      link->setAutoDefault(false);
      link->setCursor(Qt::PointingHandCursor);
      QPalette palette = link->palette();
      palette.setColor(QPalette::ButtonText, PalvexColor::accent());
      link->setPalette(palette);
      connect(link, &QPushButton::clicked, this, [this] {
        if (openTools_) openTools_();
      });
      buttons->addWidget(link);
    }
    buttons->addStretch(1);
    QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, this);
    cancel->setAutoDefault(false);
    run_ = makeButton("upscale.run", ButtonStyle::primary, this);
    run_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(run_);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, panel, &QDialog::reject);
    // Both steps come last because refresh() dereferences every control created above. The direct
    // call fills them for the first time.
    model_->setOnChange([this] { refresh(); });
    refresh();
  }

  UpscaleOptionsModel& model() { return *model_; }
  QPushButton* runButton() const { return run_; }
  // The checked row can be disabled when the model's engine is not installed; a disabled widget
  // takes no focus, so the model picker stands in.
  QWidget* firstControl() const {
    for (const auto& [engine, row] : engineRows_) {
      if (row->isChecked() && row->isEnabled()) return row;
    }
    return modelPicker_;
  }

 private:
  void refresh() {
    for (const auto& [engine, row] : engineRows_) {
      const QSignalBlocker blocker(row);
      // The blocker covers this row only. Checking the new row makes the exclusive group uncheck
      // the old one, which may then emit toggled(false); the handler ignores that.
      row->setChecked(engine == model_->engine());
    }
    {
      const QSignalBlocker blocker(modelPicker_);
      modelPicker_->clear();
      for (const std::string& name : model_->models()) {
        modelPicker_->addItem(text(UpscaleEngines::modelTitleKey(name)), QString::fromStdString(name));
      }
      for (const CustomUpscaleModel& custom : model_->customModelsForEngine()) {
        // The title is shortened for display, while the item data keeps the full id behind a
        // prefix that marks it as a custom model.
        modelPicker_->addItem(QString::fromStdString(
                                  L10n::format("upscale.customModel.title %@", singleLineDisplayText(custom.name, 60))),
                              QString::fromStdString(std::string(UpscaleOptionsModel::customTagPrefix) + custom.id));
      }
      // The selection is found by data, not by title. If no entry matches, findData() gives -1 and
      // the picker shows no selection.
      modelPicker_->setCurrentIndex(modelPicker_->findData(QString::fromStdString(model_->modelSelection())));
      modelPicker_->setEnabled(!model_->hasSingleModel());
    }
    const std::vector<int> scales = model_->scales();
    // Segments are rebuilt only when the list differs: after {2, 4}, another {2, 4} leaves them in
    // place, while {4} replaces them.
    if (scales != shownScales_) {
      scales_->clear();
      for (int scale : scales) {
        const QString title = QString::fromStdString(L10n::format("upscale.scale.value %lld", scale));
        scales_->addSegment(title, QStringLiteral("upscale.scale.%1").arg(scale), scale,
                            text("upscale.scale") + QLatin1Char(' ') + title);
      }
      shownScales_ = scales;
    }
    // Outside the condition, since the chosen scale can change while the list stays the same.
    scales_->setCurrent(model_->scale());
    {
      const QSignalBlocker blocker(denoisePicker_);
      denoisePicker_->clear();
      for (int level : model_->denoiseLevels()) {
        denoisePicker_->addItem(QString::fromStdString(UpscaleEngines::denoiseTitle(model_->engine(), level)), level);
      }
      denoisePicker_->setCurrentIndex(denoisePicker_->findData(model_->denoise()));
      denoisePicker_->setEnabled(model_->hasDenoise());
    }
    {
      const QSignalBlocker blocker(tta_);
      tta_->setChecked(model_->tta());
    }
    {
      const QSignalBlocker blocker(compress_);
      compress_->setChecked(model_->compressAfter());
    }
    run_->setEnabled(model_->canSubmit());
  }

  std::unique_ptr<UpscaleOptionsModel> model_;
  std::function<void()> openTools_;
  std::vector<std::pair<UpscaleEngine, QRadioButton*>> engineRows_;
  QComboBox* modelPicker_ = nullptr;
  SegmentedControl* scales_ = nullptr;
  // The scales the segments were last built from; empty at first, so the first non-empty list
  // builds them.
  std::vector<int> shownScales_;
  QComboBox* denoisePicker_ = nullptr;
  QCheckBox* tta_ = nullptr;
  QCheckBox* compress_ = nullptr;
  QPushButton* run_ = nullptr;
};

}  // namespace

QDialog* openUpscaleOptionsPrompt(const std::shared_ptr<PendingPrompt<UpscaleOptions>>& prompt,
                                  const std::vector<UpscaleEngine>& engines, const UpscaleOptions& defaults,
                                  const std::vector<CustomUpscaleModel>& customModels,
                                  const std::map<std::string, UpscaleModelSettings>& modelSettings,
                                  const std::function<void()>& openTools) {
  QDialog* panel = HostedContent::makePromptPanel(text("upscale.title"));
  panel->setObjectName(QStringLiteral("upscale.options"));
  auto* content = new UpscaleOptionsContent(
      std::make_unique<UpscaleOptionsModel>(engines, defaults, customModels, modelSettings), openTools, panel);
  // Shared by the click handler and the prompt's callback. It stays empty unless run is clicked,
  // so cancelling yields no options.
  auto answer = std::make_shared<std::optional<UpscaleOptions>>();
  QObject::connect(content->runButton(), &QPushButton::clicked, content, [panel, content, answer] {
    if (!content->model().canSubmit()) return;
    *answer = content->model().options();
    // The answer must be stored before this call, because accept() emits the dialog's signals
    // before it returns.
    panel->accept();
  });
  HostedContent::install(content, *panel);
  bindPromptPanel<UpscaleOptions>(prompt, panel, [answer] { return *answer; });
  showPromptPanel(*panel);
  content->firstControl()->setFocus(Qt::OtherFocusReason);
  return panel;
}

}  // namespace palvex
