#include "palvex/pages/permissions/widgets/FilesExtensionDialog.hpp"

#include <QClipboard>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/permissions/ExtensionCommands.hpp"
#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/pages/permissions/PermissionCenter.hpp"
#include "palvex/pages/permissions/widgets/RestartConfirmation.hpp"

namespace palvex {

namespace {

QString local(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

QString defaultModule() {
#ifdef PALVEX_BUILT_MODULE_PATH
  if (QFile::exists(QStringLiteral(PALVEX_BUILT_MODULE_PATH))) return QStringLiteral(PALVEX_BUILT_MODULE_PATH);
#endif
  return QString::fromLatin1(FilesExtensionStatus::moduleFileName.data(),
                             static_cast<qsizetype>(FilesExtensionStatus::moduleFileName.size()));
}

QLineEdit* commandField(const std::string& command, const char* name, const QString& spoken) {
  auto* field = new QLineEdit(local(command));
  field->setObjectName(QString::fromLatin1(name));
  field->setAccessibleName(spoken);
  field->setReadOnly(true);
  field->setFont(PalvexTypography::mono());
  field->setCursorPosition(0);
  return field;
}

}  // namespace

FilesExtensionDialog::FilesExtensionDialog(FilesExtensionStatus& extension, PermissionCenter& permissions,
                                           QWidget* parent, QString module)
    : QDialog(parent), extension_(extension), permissions_(permissions) {
  setObjectName(QStringLiteral("extensionDialog"));
  setWindowTitle(text("extensionDialog.title"));
  setMinimumWidth(560);
  if (module.isEmpty()) module = defaultModule();
  const std::string destination = FilesExtensionStatus::ownModulePath().string();
  const std::string source = QFile::encodeName(module).toStdString();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 18, 20, 16);
  layout->setSpacing(10);
  auto* title = new QLabel(text("extensionDialog.title"), this);
  title->setFont(PalvexTypography::sheetTitle());
  layout->addWidget(title);

  auto* where = new QGridLayout;
  where->setHorizontalSpacing(10);
  auto* moduleLabel = new QLabel(text("extensionDialog.module"), this);
  location_ = new QLabel(local(destination), this);
  location_->setObjectName(QStringLiteral("extensionDialog.location"));
  location_->setTextFormat(Qt::PlainText);
  location_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  location_->setWordWrap(true);
  state_ = new QLabel(this);
  state_->setObjectName(QStringLiteral("extensionDialog.state"));
  state_->setTextFormat(Qt::PlainText);
  state_->setForegroundRole(QPalette::PlaceholderText);
  where->addWidget(moduleLabel, 0, 0, Qt::AlignTop);
  where->addWidget(location_, 0, 1);
  where->addWidget(state_, 1, 1);
  where->setColumnStretch(1, 1);
  layout->addLayout(where);

  auto addCommand = [&](std::string_view labelKey, QLineEdit* field, const char* copyKey) {
    auto* label = new QLabel(text(labelKey), this);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(field);
    auto* copy = makeButton(copyKey, ButtonStyle::tool, this);
    connect(copy, &QPushButton::clicked, this, [field] { QGuiApplication::clipboard()->setText(field->text()); });
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(field, 1);
    row->addWidget(copy);
    layout->addWidget(label);
    layout->addLayout(row);
  };
  install_ = commandField(ExtensionCommands::install(source, destination), "extensionDialog.installCommand",
                          text("extensionDialog.install"));
  remove_ = commandField(ExtensionCommands::remove(destination), "extensionDialog.removeCommand",
                         text("extensionDialog.remove"));
  addCommand("extensionDialog.install", install_, "extensionDialog.copyInstall");
  addCommand("extensionDialog.remove", remove_, "extensionDialog.copyRemove");

  auto* note = new QLabel(text("extensionDialog.note"), this);
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  note->setFont(PalvexTypography::caption());
  note->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(note);

  restart_ = makeButton("extensionDialog.restart", ButtonStyle::tool, this);
  auto* close = makeButton("extensionDialog.close", ButtonStyle::primary, this);
  close->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(restart_);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  QPointer<FilesExtensionDialog> self(this);
  connect(restart_, &QPushButton::clicked, this, [this, self] {
    confirmRestartOfFiles(this, [self] {
      if (self) self->permissions_.restartFiles();
    });
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  extensionObservation_ = extension_.observe([this](const bool&) { showState(); });
  permissionsObservation_ = permissions_.observe([this] { showState(); });
  showState();
}

void FilesExtensionDialog::showState() {
  state_->setText(text(extension_.isEnabled() ? "extensionDialog.installed" : "extensionDialog.missing"));
  restart_->setEnabled(!permissions_.isRestarting() && !permissions_.isRepairing());
}

}  // namespace palvex
