#include "palvex/pages/preferences/widgets/PreferencesPage.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "SwitchBox.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/FormSection.hpp"
#include "palvex/feedback/widgets/SegmentedControl.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/preferences/widgets/AIServicePage.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

QCheckBox* switchBox(std::string_view key, QWidget* parent) { return named(new SwitchBox(parent), key); }

template <typename Value, std::size_t count>
QComboBox* picker(std::string_view key, const std::array<Value, count>& values, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  named(combo, key);
  for (const Value value : values) {
    combo->addItem(text(std::string(key) + "." + std::string(rawValue(value))),
                   QString::fromUtf8(rawValue(value).data()));
  }
  return combo;
}

template <typename Value, std::size_t count>
int indexOf(const std::array<Value, count>& values, Value value) {
  for (std::size_t index = 0; index < count; ++index) {
    if (values[index] == value) return static_cast<int>(index);
  }
  return 0;
}

}  // namespace

PreferencesPage::PreferencesPage(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)) {
  if (!dependencies_.quit) dependencies_.quit = [] { QApplication::quit(); };
  if (!dependencies_.openLink) {
    dependencies_.openLink = [](const std::string& url) {
      QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
  }
  setObjectName(QStringLiteral("preferencesPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  stack_->addWidget(buildForm());
  layout->addWidget(stack_);

  showSettings(dependencies_.settings.settings());
  settingsObservation_ =
      dependencies_.settings.observe([this](const AppSettings& settings) { showSettings(settings); });
  consumeAIRequest();
  requestObservation_ = dependencies_.observeAIRequest([this] { consumeAIRequest(); });
}

PreferencesPage::~PreferencesPage() = default;

QWidget* PreferencesPage::buildForm() {
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("prefs.form"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(16);
  auto* title = new QLabel(text("sidebar.preferences"), body);
  title->setFont(PalvexTypography::sheetTitle());
  layout->addWidget(title);

  // General
  auto* general =
      new FormSection(FormSection::Style::filled, text("prefs.group.general"), text("prefs.general.footer"), body);
  launchAtLogin_ = switchBox("prefs.launchAtLogin", general);
  connect(launchAtLogin_, &QCheckBox::clicked, this, [this](bool on) {
    dependencies_.settings.setLaunchAtLogin(on);
    // A refusal stores the login item's real state, which may be unchanged.
    showSettings(dependencies_.settings.settings());
  });
  general->addRow(text("prefs.launchAtLogin"), launchAtLogin_);
  // This build has no updater of its own: a plain line says where updates
  // come from instead of a switch that would change nothing.
  auto* updates = new QLabel(text("prefs.updates.packageManager"), general);
  updates->setObjectName(QStringLiteral("prefs.updates.packageManager"));
  updates->setWordWrap(true);
  general->addRow(text("prefs.updates"), updates);
  showMenuBarIcon_ = switchBox("prefs.showMenuBarIcon", general);
  connect(showMenuBarIcon_, &QCheckBox::clicked, this,
          [this](bool on) { change([on](AppSettings& settings) { settings.showMenuBarIcon = on; }); });
  general->addRow(text("prefs.showMenuBarIcon"), showMenuBarIcon_);
  auto* quit = named(new QPushButton(mnemonicEscaped(text("prefs.quit")), general), "prefs.quit");
  connect(quit, &QPushButton::clicked, this, [this] { dependencies_.quit(); });
  general->addRow(text("prefs.quit.label"), quit);
  layout->addWidget(general);

  // Appearance: one segment per mode.
  auto* appearance = new FormSection(FormSection::Style::filled, text("prefs.group.appearance"), {}, body);
  appearance_ = new SegmentedControl(appearance);
  for (std::size_t index = 0; index < kAllAppearanceModes.size(); ++index) {
    const AppearanceMode mode = kAllAppearanceModes[index];
    const std::string key = "prefs.appearance." + std::string(rawValue(mode));
    QAbstractButton* button = appearance_->addSegment(text(key), QString::fromStdString(key), static_cast<int>(index));
    connect(button, &QAbstractButton::clicked, this,
            [this, mode] { change([mode](AppSettings& settings) { settings.appearance = mode; }); });
  }
  appearance_->setAccessibleName(text("prefs.appearance"));
  appearance->addRow(text("prefs.appearance"), appearance_);
  layout->addWidget(appearance);

  // Menu
  auto* menu = new FormSection(
      FormSection::Style::filled, text("prefs.group.menu"),
      text("prefs.collapseRarelyUsed.hint") + QLatin1Char('\n') + text("prefs.watchExternalVolumes.hint"), body);
  showMenuIcons_ = switchBox("prefs.showMenuIcons", menu);
  connect(showMenuIcons_, &QCheckBox::clicked, this,
          [this](bool on) { change([on](AppSettings& settings) { settings.showMenuIcons = on; }); });
  menu->addRow(text("prefs.showMenuIcons"), showMenuIcons_);
  collapseRarelyUsed_ = switchBox("prefs.collapseRarelyUsed", menu);
  connect(collapseRarelyUsed_, &QCheckBox::clicked, this,
          [this](bool on) { change([on](AppSettings& settings) { settings.collapseRarelyUsed = on; }); });
  menu->addRow(text("prefs.collapseRarelyUsed"), collapseRarelyUsed_);
  watchExternalVolumes_ = switchBox("prefs.watchExternalVolumes", menu);
  connect(watchExternalVolumes_, &QCheckBox::clicked, this,
          [this](bool on) { change([on](AppSettings& settings) { settings.watchesExternalVolumes = on; }); });
  menu->addRow(text("prefs.watchExternalVolumes"), watchExternalVolumes_);
  layout->addWidget(menu);

  // Files
  auto* files =
      new FormSection(FormSection::Style::filled, text("prefs.group.files"), text("prefs.files.footer"), body);
  output_ = picker("prefs.output", kAllOutputPolicies, files);
  connect(output_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(kAllOutputPolicies.size())) return;
    const OutputPolicy policy = kAllOutputPolicies[static_cast<std::size_t>(index)];
    change([policy](AppSettings& settings) { settings.outputPolicy = policy; });
  });
  files->addRow(text("prefs.output"), output_);
  conflict_ = picker("prefs.conflict", kAllConflictPolicies, files);
  connect(conflict_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(kAllConflictPolicies.size())) return;
    const ConflictPolicy policy = kAllConflictPolicies[static_cast<std::size_t>(index)];
    change([policy](AppSettings& settings) { settings.conflictPolicy = policy; });
  });
  files->addRow(text("prefs.conflict"), conflict_);
  revealResults_ = switchBox("prefs.revealResults", files);
  connect(revealResults_, &QCheckBox::clicked, this,
          [this](bool on) { change([on](AppSettings& settings) { settings.revealsResults = on; }); });
  files->addRow(text("prefs.revealResults"), revealResults_);
  layout->addWidget(files);
  layout->addStretch(1);

  scroll->setWidget(body);
  return scroll;
}

void PreferencesPage::change(const std::function<void(AppSettings&)>& edit) {
  dependencies_.settings.update(edit);
  // A refused change (or one equal to what is stored) leaves the store as it
  // was; the controls show the store either way.
  showSettings(dependencies_.settings.settings());
}

void PreferencesPage::showSettings(const AppSettings& settings) {
  const QSignalBlocker blockers[] = {
      QSignalBlocker(launchAtLogin_),        QSignalBlocker(showMenuBarIcon_),
      QSignalBlocker(appearance_),           QSignalBlocker(showMenuIcons_),    QSignalBlocker(collapseRarelyUsed_),
      QSignalBlocker(watchExternalVolumes_), QSignalBlocker(output_),           QSignalBlocker(conflict_),
      QSignalBlocker(revealResults_)};
  launchAtLogin_->setChecked(settings.launchAtLogin);
  showMenuBarIcon_->setChecked(settings.showMenuBarIcon);
  appearance_->setCurrent(static_cast<int>(indexOf(kAllAppearanceModes, settings.appearance)));
  showMenuIcons_->setChecked(settings.showMenuIcons);
  collapseRarelyUsed_->setChecked(settings.collapseRarelyUsed);
  watchExternalVolumes_->setChecked(settings.watchesExternalVolumes);
  output_->setCurrentIndex(indexOf(kAllOutputPolicies, settings.outputPolicy));
  conflict_->setCurrentIndex(indexOf(kAllConflictPolicies, settings.conflictPolicy));
  revealResults_->setChecked(settings.revealsResults);
}

void PreferencesPage::consumeAIRequest() {
  if (!dependencies_.isAIRequested()) return;
  dependencies_.clearAIRequest();
  if (aiPage_) return;  // already pushed: nothing more changes
  if (!aiModel_) {
    try {
      if (dependencies_.makeAIModel) aiModel_ = dependencies_.makeAIModel();
    } catch (const std::exception& error) {
      Log::app().error("Could not make the AI settings model", error);
    }
    if (!aiModel_) return;
  }
  aiPage_ =
      new AIServicePage(AIServicePage::Dependencies{aiModel_, dependencies_.openLink, [this] { popAIPage(); }}, stack_);
  stack_->addWidget(aiPage_);
  stack_->setCurrentWidget(aiPage_);
}

void PreferencesPage::popAIPage() {
  if (!aiPage_) return;
  AIServicePage* page = aiPage_;
  aiPage_ = nullptr;
  stack_->setCurrentIndex(0);
  stack_->removeWidget(page);
  page->deleteLater();
}

}  // namespace palvex
