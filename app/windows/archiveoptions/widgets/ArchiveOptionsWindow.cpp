/*
 * Builds the archive options dialog in a single function, with password fields in encrypted mode
 * and volume size fields otherwise, and returns it already shown. Input and display go through the
 * model: a widget's signal calls a model setter, and the change handler given to the model writes
 * its state back to the widgets. The signal handlers share ownership of the model, while the
 * change handler, which the model itself stores, uses a plain address. Accepting or rejecting the
 * dialog is tied to the pending prompt near the end, with the model supplying the answer.
 */
#include "palvex/windows/archiveoptions/widgets/ArchiveOptionsWindow.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/HostedContent.hpp"
#include "palvex/feedback/widgets/PromptPanel.hpp"
#include "palvex/feedback/widgets/SegmentedControl.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/windows/archiveoptions/ArchiveOptionsModel.hpp"

namespace palvex {

namespace {

using Model = ArchiveOptionsModel;

constexpr int kWidth = 420;
// The second height is 38 pixels larger, and the install row is shown only in that case.
constexpr int kHeightWithSevenZip = 264;
constexpr int kHeightWithoutSevenZip = 302;

// The key serves twice, as the text to look up and as the object name. Plain text format keeps
// markup in a translation from being interpreted. Wrapping is on by default; callers that put the
// label in a shared row turn it off.
QLabel* caption(std::string_view key, QWidget* parent, const QColor& color) {
  auto* label = new QLabel(text(key), parent);
  label->setObjectName(keyName(key));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(PalvexTypography::caption());
  colour(label, color);
  return label;
}

// A box of the window's fixed width whose height follows whether 7-Zip is
// known; it grows past that only when its rows need more room.
class ArchiveContent final : public QWidget {
 public:
  explicit ArchiveContent(std::shared_ptr<const Model> model) : model_(std::move(model)) {}
  // The model is asked at every call, so the hint changes when 7-Zip becomes available. With 7-Zip
  // known, rows needing 200 pixels give 264 and rows needing 280 give 280.
  QSize sizeHint() const override {
    const int height = model_->isSevenZipAvailable() ? kHeightWithSevenZip : kHeightWithoutSevenZip;
    const int needed = layout() ? layout()->minimumSize().height() : 0;
    return {kWidth, std::max(height, needed)};
  }

 private:
  std::shared_ptr<const Model> model_;
};

}  // namespace

// The hook and the 7-Zip location are references, so whatever a handler needs after this function
// returns is copied into it. The widgets of the form are children of the content or of the install
// row and are freed along with them.
QDialog* openArchiveOptionsPrompt(const std::shared_ptr<PendingPrompt<ArchiveOptionsChoice>>& prompt,
                                  ArchiveOptionsMode mode, const std::optional<FileURL>& sevenZip,
                                  const ArchiveToolHook& hook) {
  const bool encrypted = mode == ArchiveOptionsMode::encrypted;
  QDialog* panel = HostedContent::makePromptPanel(text(encrypted ? "archive.options.title" : "archive.volumes.title"));
  panel->setObjectName(QStringLiteral("archive.options"));
  const auto model = Model::make(mode, sevenZip);

  auto* content = new ArchiveContent(model);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);

  // Format and level.
  auto* formatRow = new QHBoxLayout();
  formatRow->addWidget(new QLabel(text("archive.options.format"), content));
  auto* formatPicker = new SegmentedControl(content);
  // Segment ids are the enum values cast to int. The click handlers and setCurrent rely on this to
  // convert between a segment and a model value without a table.
  formatPicker->addSegment(QStringLiteral("ZIP"), QStringLiteral("archive.options.format.zip"),
                           static_cast<int>(ArchiveFormat::zip));
  // Kept so that the segment can be hidden while 7-Zip is unavailable.
  QAbstractButton* sevenZ = formatPicker->addSegment(
      QStringLiteral("7z"), QStringLiteral("archive.options.format.sevenZip"), static_cast<int>(ArchiveFormat::sevenZip));
  QButtonGroup* formats = formatPicker->group();
  formatRow->addWidget(formatPicker);
  formatRow->addStretch(1);
  layout->addLayout(formatRow);

  auto* levelRow = new QHBoxLayout();
  levelRow->addWidget(new QLabel(text("archive.options.level"), content));
  auto* levelPicker = new SegmentedControl(content);
  for (Model::Level level : Model::allLevels) {
    const std::string key(Model::titleKey(level));
    levelPicker->addSegment(text(key), QString::fromStdString(key), static_cast<int>(level));
  }
  QButtonGroup* levels = levelPicker->group();
  levelRow->addWidget(levelPicker);
  levelRow->addStretch(1);
  layout->addLayout(levelRow);

  // The mode's own fields.
  QLineEdit* password = nullptr;
  // The pointers belonging to the other mode stay null, so every later use has to be guarded by
  // the encrypted flag, as the change handler and the connections do.
  QLineEdit* confirmation = nullptr;
  QCheckBox* show = nullptr;
  QLabel* mismatch = nullptr;
  QComboBox* presets = nullptr;
  QLineEdit* custom = nullptr;
  if (encrypted) {
    auto* fields = new QVBoxLayout();
    fields->setSpacing(6);
    password = named(new QLineEdit(content), "archive.options.password");
    password->setPlaceholderText(text("archive.options.password"));
    confirmation = named(new QLineEdit(content), "archive.options.confirm");
    confirmation->setPlaceholderText(text("archive.options.confirm"));
    for (QLineEdit* field : {password, confirmation}) field->setEchoMode(QLineEdit::Password);
    auto* showRow = new QHBoxLayout();
    show = named(new QCheckBox(mnemonicEscaped(text("archive.options.show")), content), "archive.options.show");
    mismatch = caption("archive.options.mismatch", content, PalvexColor::danger());
    // The message shares a row with the check box, so it stays on one line.
    mismatch->setWordWrap(false);
    mismatch->hide();
    showRow->addWidget(show);
    showRow->addStretch(1);
    showRow->addWidget(mismatch);
    fields->addWidget(password);
    fields->addWidget(confirmation);
    fields->addLayout(showRow);
    layout->addLayout(fields);
  } else {
    auto* fields = new QVBoxLayout();
    fields->setSpacing(6);
    auto* presetRow = new QHBoxLayout();
    presets = named(new QComboBox(content), "archive.volumes.size");
    for (Model::VolumePreset preset : Model::allVolumePresets) {
      // The preset travels as item data, so the handler does not depend on the order of the list.
      presets->addItem(text(Model::titleKey(preset)), static_cast<int>(preset));
    }
    auto* sizeLabel = new QLabel(text("archive.volumes.size"), content);
    sizeLabel->setBuddy(presets);
    presetRow->addWidget(sizeLabel);
    presetRow->addWidget(presets);
    presetRow->addStretch(1);
    auto* customRow = new QHBoxLayout();
    custom = named(new QLineEdit(content), "archive.volumes.customMB");
    // Only a placeholder: the model hears nothing about the custom size until the user types.
    custom->setPlaceholderText(QStringLiteral("250"));
    custom->setFixedWidth(100);
    auto* unit = new QLabel(QStringLiteral("MB"), content);
    colour(unit, PalvexColor::text2());
    customRow->addWidget(custom);
    customRow->addWidget(unit);
    customRow->addStretch(1);
    fields->addLayout(presetRow);
    fields->addLayout(customRow);
    fields->addWidget(caption("archive.volumes.hint", content, PalvexColor::text3()));
    layout->addLayout(fields);
  }

  // The note, and without 7-Zip the row that installs it.
  QLabel* note = caption(model->noteKey(), content, PalvexColor::text3());
  // The caption was named after its first key, but its text is replaced as the state changes, so
  // it gets a name that does not depend on the key.
  note->setObjectName(QStringLiteral("archive.options.note"));
  layout->addWidget(note);
  // A widget rather than a bare layout, so that the whole row can be hidden with one call.
  auto* installRow = new QWidget(content);
  auto* installLayout = new QHBoxLayout(installRow);
  installLayout->setContentsMargins(0, 0, 0, 0);
  installLayout->setSpacing(8);
  QPushButton* install = makeButton("archive.options.install", ButtonStyle::tool, installRow);
  // Push buttons in a QDialog are auto-default, which lets a focused one take over Return. Turning
  // this off here and on the other secondary buttons leaves Return to the compress button.
  install->setAutoDefault(false);
  auto* busy = new QProgressBar(installRow);
  // An equal minimum and maximum of zero makes the bar show activity instead of a percentage.
  busy->setRange(0, 0);
  busy->setFixedSize(40, 8);
  busy->setTextVisible(false);
  QLabel* installing = caption("archive.options.installing", installRow, PalvexColor::text3());
  QLabel* failed = caption("archive.options.installFailed", installRow, PalvexColor::danger());
  failed->setWordWrap(false);
  // Without a way to install here, the note says how the system installs it.
  QLabel* command = caption("archive.options.installCommand", installRow, PalvexColor::text3());
  command->setWordWrap(false);
  command->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPushButton* tools = makeButton("archive.options.openTools", ButtonStyle::tool, installRow);
  tools->setAutoDefault(false);
  tools->setFlat(true);
  tools->setVisible(static_cast<bool>(hook.openTools));
  installLayout->addWidget(install);
  installLayout->addWidget(busy);
  installLayout->addWidget(installing);
  installLayout->addWidget(failed);
  installLayout->addWidget(command);
  installLayout->addStretch(1);
  installLayout->addWidget(tools);
  layout->addWidget(installRow);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, content);
  cancel->setAutoDefault(false);
  QPushButton* compress = makeButton("archive.options.compress", ButtonStyle::primary, content);
  compress->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(compress);
  layout->addLayout(buttons);

  // Model to widgets; filling the widgets fires none of their handlers. The
  // model holds this function, so it holds the model only by address.
  Model* const state = model.get();
  const auto sync = [=, hasInstaller = static_cast<bool>(hook.installSevenZip)] {
    // Availability is read again at every change, so the segment, the note and the install row all
    // follow once 7-Zip is found.
    sevenZ->setVisible(state->isSevenZipAvailable());
    formatPicker->setCurrent(static_cast<int>(state->format()));
    levelPicker->setCurrent(static_cast<int>(state->level()));
    if (encrypted) {
      const auto echo = state->isPasswordVisible() ? QLineEdit::Normal : QLineEdit::Password;
      password->setEchoMode(echo);
      confirmation->setEchoMode(echo);
      // An empty confirmation shows no mismatch, so the user is not told of an error before
      // starting to type the second password.
      mismatch->setVisible(!state->passwordsMatch() && !state->confirmation().empty());
    } else {
      custom->setEnabled(state->volumePreset() == Model::VolumePreset::custom);
    }
    note->setText(text(state->noteKey()));
    const auto progress = state->installState();
    installRow->setVisible(!state->isSevenZipAvailable());
    // Disabled while an installation runs, so a second click cannot start another. Without an
    // installer it stays disabled and the command text is shown instead.
    install->setEnabled(hasInstaller && progress != Model::InstallState::installing);
    busy->setVisible(progress == Model::InstallState::installing);
    installing->setVisible(progress == Model::InstallState::installing);
    failed->setVisible(hasInstaller && progress == Model::InstallState::failed);
    command->setVisible(!hasInstaller);
    compress->setEnabled(state->canSubmit());
    // The size hint depends on the model, which Qt cannot observe, so the layout has to be told
    // that it may have changed.
    content->updateGeometry();
  };
  model->setOnChange(sync);
  sync();

  // Widgets to model.
  QObject::connect(formats, &QButtonGroup::idClicked, content,
                   [model](int id) { model->setFormat(static_cast<ArchiveFormat>(id)); });
  // The signal comes from clicks and not from checking a button in code, so setCurrent in the
  // change handler does not loop back here. An id that matches no level is ignored.
  QObject::connect(levels, &QButtonGroup::idClicked, content, [model](int id) {
    if (auto level = Model::level(id)) model->setLevel(*level);
  });
  if (encrypted) {
    // textChanged also fires for changes made in code. The change handler therefore must not set
    // the text of these fields, or it would call the model again from within its own notification.
    QObject::connect(password, &QLineEdit::textChanged, content,
                     [model](const QString& typed) { model->setPassword(typed.toStdString()); });
    QObject::connect(confirmation, &QLineEdit::textChanged, content,
                     [model](const QString& typed) { model->setConfirmation(typed.toStdString()); });
    QObject::connect(show, &QCheckBox::toggled, content, [model](bool on) { model->setPasswordVisible(on); });
  } else {
    QObject::connect(presets, &QComboBox::currentIndexChanged, content, [model, presets](int) {
      if (auto preset = Model::volumePreset(presets->currentData().toInt())) model->setVolumePreset(*preset);
    });
    QObject::connect(custom, &QLineEdit::textChanged, content,
                     [model](const QString& typed) { model->setCustomMegabytes(typed.toStdString()); });
  }
  // The installer is copied because the hook may be gone by the time of the click. If it is empty,
  // the button is disabled and the handler is not reached by clicking.
  QObject::connect(install, &QPushButton::clicked, content,
                   [model, installer = hook.installSevenZip] { model->installSevenZip(installer); });
  // An empty function must not be connected, since calling it would throw; the button is hidden in
  // that case.
  if (hook.openTools) QObject::connect(tools, &QPushButton::clicked, content, hook.openTools);

  // Every way of confirming comes here, so none answers an incomplete choice.
  QObject::connect(compress, &QPushButton::clicked, panel, [panel, model] {
    if (model->canSubmit()) panel->accept();
  });
  QObject::connect(cancel, &QPushButton::clicked, panel, &QDialog::reject);
  // Passed as a function so that the choice can be read after the user has filled in the fields,
  // not now while they are still untouched.
  bindPromptPanel<ArchiveOptionsChoice>(prompt, panel, [model] { return model->choice(); });

  HostedContent::install(content, *panel);
  showPromptPanel(*panel);
  // Done after the panel is shown, so typing starts in the password field.
  if (encrypted) password->setFocus(Qt::OtherFocusReason);
  return panel;
}

}  // namespace palvex
