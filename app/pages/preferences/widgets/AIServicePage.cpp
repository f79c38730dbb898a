#include "palvex/pages/preferences/widgets/AIServicePage.hpp"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "SwitchBox.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/ElidingLabel.hpp"
#include "palvex/feedback/widgets/FormSection.hpp"
#include "palvex/feedback/widgets/StatusChip.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/stores/ai/AIProviderKindProperties.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

const QColor kGreen(52, 199, 89);
const QColor kRed(255, 59, 48);

QString outside(const std::string& text) { return QString::fromStdString(lossyUTF8(text)); }

QPushButton* button(std::string_view key, QWidget* parent) {
  return named(new QPushButton(mnemonicEscaped(text(key)), parent), key);
}

QLineEdit* field(std::string_view key, QWidget* parent) {
  auto* made = new QLineEdit(parent);
  named(made, key);
  made->setMinimumWidth(280);
  return made;
}

QLabel* redCaption(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(PalvexTypography::caption());
  setTextColour(label, PalvexColor::danger());
  return label;
}

// Shows `text` in `edit` unless the user is typing in it.
void showText(QLineEdit* edit, const QString& text) {
  if (edit->text() != text && !edit->hasFocus()) edit->setText(text);
}

}  // namespace

AIServicePage::AIServicePage(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)) {
  setObjectName(QStringLiteral("aiServicePage"));
  AIServiceSettingsModel& model = *dependencies_.model;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(24, 12, 24, 20);
  layout->setSpacing(14);

  auto* back = button("prefs.ai.back", body);
  back->setFlat(true);
  back->setText(QStringLiteral("\u2039 ") + mnemonicEscaped(text("prefs.ai.back")));
  connect(back, &QPushButton::clicked, this, [this] {
    if (dependencies_.back) dependencies_.back();
  });
  auto* backRow = new QHBoxLayout;
  backRow->addWidget(back);
  backRow->addStretch(1);
  layout->addLayout(backRow);
  auto* title = new QLabel(text("prefs.aiService"), body);
  title->setFont(PalvexTypography::sheetTitle());
  layout->addWidget(title);

  // The service
  auto* intro = secondaryText(text("prefs.ai.intro"), body);
  auto* service = new FormSection(FormSection::Style::filled, text("prefs.ai.section.provider"),
                                  text("prefs.ai.provider.footer"), body);
  provider_ = new QComboBox(service);
  provider_->setObjectName(QStringLiteral("prefs.ai.provider"));
  for (const AIProviderKind kind : kAllAIProviderKinds) {
    provider_->addItem(outside(AIProviderKinds::displayName(kind)), QString::fromUtf8(rawValue(kind).data()));
  }
  connect(provider_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(kAllAIProviderKinds.size())) return;
    dependencies_.model->setProvider(kAllAIProviderKinds[static_cast<std::size_t>(index)]);
  });
  service->addRow(text("prefs.ai.provider"), provider_);
  auto* hintRow = new QWidget(service);
  auto* hintLayout = new QHBoxLayout(hintRow);
  hintLayout->setContentsMargins(0, 2, 0, 2);
  hint_ = secondaryText({}, hintRow);
  hint_->setObjectName(QStringLiteral("prefs.ai.hint"));
  getKey_ = button("prefs.ai.getKey", hintRow);
  connect(getKey_, &QPushButton::clicked, this, [this] {
    // Only https pages reach the browser (see AIServicePageState).
    if (state_.keyPageURL && dependencies_.openLink) dependencies_.openLink(*state_.keyPageURL);
  });
  hintLayout->addWidget(hint_, 1);
  hintLayout->addWidget(getKey_, 0, Qt::AlignTop);
  service->addWide(hintRow);
  layout->addWidget(intro);
  layout->addWidget(service);

  // Access: key, model, endpoint
  access_ = new FormSection(FormSection::Style::filled, text("prefs.ai.section.credentials"), {}, body);
  key_ = field("prefs.ai.apiKey", access_);
  key_->setEchoMode(QLineEdit::Password);
  key_->installEventFilter(this);
  connect(key_, &QLineEdit::textEdited, this,
          [this](const QString& text) { dependencies_.model->setAPIKeyDraft(text.toStdString()); });
  connect(key_, &QLineEdit::returnPressed, this, [this] { dependencies_.model->saveKey(); });
  keyRow_ = access_->addRow(text("prefs.ai.apiKey"), key_);
  auto* notNeeded = secondaryText(text("prefs.ai.keyNotNeeded"), access_);
  notNeeded->setObjectName(QStringLiteral("prefs.ai.keyNotNeeded"));
  notNeeded->setWordWrap(false);
  keyNotNeededRow_ = access_->addRow(text("prefs.ai.apiKey"), notNeeded);
  auto* stored = new QWidget(access_);
  auto* storedLayout = new QHBoxLayout(stored);
  storedLayout->setContentsMargins(0, 0, 0, 0);
  storedLayout->setSpacing(8);
  auto* chip = new StatusChip(text("prefs.ai.keySaved"), kGreen, StatusChip::Prominence::regular, stored);
  chip->setObjectName(QStringLiteral("prefs.ai.keySaved"));
  auto* remove = button("prefs.ai.removeKey", stored);
  connect(remove, &QPushButton::clicked, this, [this] { dependencies_.model->removeKey(); });
  storedLayout->addWidget(chip);
  storedLayout->addWidget(remove);
  storedKeyRow_ = access_->addRow(text("prefs.ai.keyStatus"), stored);
  model_ = field("prefs.ai.model", access_);
  connect(model_, &QLineEdit::editingFinished, this,
          [this] { dependencies_.model->setModel(model_->text().toStdString()); });
  access_->addRow(text("prefs.ai.model"), model_);
  baseURL_ = field("prefs.ai.baseURL", access_);
  connect(baseURL_, &QLineEdit::editingFinished, this,
          [this] { dependencies_.model->setBaseURL(baseURL_->text().toStdString()); });
  access_->addRow(text("prefs.ai.baseURL"), baseURL_);
  baseURLWarning_ = redCaption(QStringLiteral("prefs.ai.baseURLInvalid"), access_);
  baseURLWarning_->setText(text("prefs.ai.baseURLInvalid"));
  access_->addWide(baseURLWarning_);
  keyError_ = redCaption(QStringLiteral("prefs.ai.keyError"), access_);
  access_->addWide(keyError_);
  layout->addWidget(access_);

  // The test
  auto* testing = new FormSection(FormSection::Style::filled, {}, text("prefs.ai.test.footer"), body);
  auto* testRow = new QWidget(testing);
  auto* testLayout = new QHBoxLayout(testRow);
  testLayout->setContentsMargins(0, 2, 0, 2);
  test_ = button("prefs.ai.testConnection", testRow);
  connect(test_, &QPushButton::clicked, this, [this] { dependencies_.model->testConnection(); });
  status_ = new QWidget(testRow);
  auto* statusLayout = new QHBoxLayout(status_);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  testLayout->addWidget(test_);
  testLayout->addStretch(1);
  testLayout->addWidget(status_);
  testing->addWide(testRow);
  layout->addWidget(testing);
  layout->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll);

  observation_ = model.observe([this] { refresh(); });
  refresh();
}

AIServicePage::~AIServicePage() {
  // A key typed but not yet saved is kept.
  dependencies_.model->saveKey();
}

bool AIServicePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == key_ && event->type() == QEvent::FocusOut) dependencies_.model->saveKey();
  return QWidget::eventFilter(watched, event);
}

void AIServicePage::refresh() {
  const AIServiceSettingsModel& model = *dependencies_.model;
  state_ = AIServicePageState::of(model);
  const AIProviderKind kind = model.provider();
  {
    const QSignalBlocker blocker(provider_);
    for (std::size_t index = 0; index < kAllAIProviderKinds.size(); ++index) {
      if (kAllAIProviderKinds[index] == kind) provider_->setCurrentIndex(static_cast<int>(index));
    }
  }
  hint_->setText(text(state_.hintKey));
  getKey_->setVisible(state_.keyPageURL.has_value());
  keyRow_->setVisible(state_.showsKeyField);
  keyNotNeededRow_->setVisible(!state_.showsKeyField);
  const QString draft = QString::fromStdString(model.apiKeyDraft());
  if (key_->text() != draft) key_->setText(draft);
  key_->setPlaceholderText(text(state_.keyPlaceholderKey));
  storedKeyRow_->setVisible(state_.showsStoredKey);
  showText(model_, outside(model.model()));
  model_->setPlaceholderText(outside(state_.modelPlaceholder));
  showText(baseURL_, outside(model.baseURL()));
  baseURL_->setPlaceholderText(outside(state_.baseURLPlaceholder));
  baseURLWarning_->setVisible(state_.showsBaseURLWarning);
  keyError_->setText(model.keyError() ? outside(*model.keyError()) : QString());
  keyError_->setVisible(model.keyError().has_value());
  access_->setFooter(text(state_.accessFooterKey));
  test_->setEnabled(state_.canTest);
  showStatus();
}

void AIServicePage::showStatus() {
  auto* layout = status_->layout();
  while (auto* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto& status = dependencies_.model->connectionStatus();
  using Kind = AIServiceSettingsModel::ConnectionStatus::Kind;
  switch (status.kind()) {
    case Kind::untested:
      break;
    case Kind::testing: {
      auto* busy = new QProgressBar(status_);
      busy->setObjectName(QStringLiteral("prefs.ai.testing"));
      busy->setRange(0, 0);
      busy->setTextVisible(false);
      busy->setFixedSize(80, 10);
      layout->addWidget(busy);
      break;
    }
    case Kind::ok: {
      const QString text = QString::fromStdString(L10n::format("prefs.ai.test.ok %@", lossyUTF8(status.text())));
      auto* chip = new StatusChip(singleLineText(text), kGreen, StatusChip::Prominence::regular, status_);
      chip->setObjectName(QStringLiteral("prefs.ai.test.ok"));
      layout->addWidget(chip);
      break;
    }
    case Kind::failed: {
      auto* chip = new StatusChip(text("prefs.ai.test.failed"), kRed, StatusChip::Prominence::regular, status_);
      chip->setObjectName(QStringLiteral("prefs.ai.test.failed"));
      // Tooltips take markup: the message is escaped to show as written.
      chip->setToolTip(outside(status.text()).toHtmlEscaped());
      layout->addWidget(chip);
      break;
    }
  }
}

}  // namespace palvex
