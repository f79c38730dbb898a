/*
 * Builds the labelled, read-only fields from which the user copies a shell command, and the
 * install command shown in them. The command is only displayed and copied, never run here. The
 * source is the caller's module path or, if that is empty, the one from moduleToInstall(); the
 * destination comes from FilesExtensionStatus.
 */
#include "palvex/pages/permissions/widgets/CommandRow.hpp"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/permissions/ExtensionCommands.hpp"
#include "palvex/pages/permissions/FilesExtensionStatus.hpp"

namespace palvex {

QWidget* makeCommandRow(std::string_view labelKey, const std::string& command, const char* fieldName,
                        std::string_view copyKey, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* label = new QLabel(text(labelKey), row);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  // Decoded as a file name because the command contains paths; extensionInstallCommand() encodes
  // the source the opposite way.
  auto* field = new QLineEdit(QFile::decodeName(QByteArray::fromStdString(command)), row);
  field->setObjectName(QString::fromLatin1(fieldName));
  field->setAccessibleName(text(labelKey));
  field->setReadOnly(true);
  field->setFont(PalvexTypography::mono());
  // Shows a long command from its beginning instead of its end.
  field->setCursorPosition(0);
  label->setBuddy(field);
  auto* copy = makeButton(copyKey, ButtonStyle::tool, row);
  // The field is the context object, so the connection ends with it and the lambda cannot use a
  // deleted field.
  QObject::connect(copy, &QPushButton::clicked, field,
                   [field] { QGuiApplication::clipboard()->setText(field->text()); });
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  line->addWidget(field, 1);
  line->addWidget(copy);
  layout->addWidget(label);
  layout->addLayout(line);
  return row;
}

QString moduleToInstall() {
#ifdef PALVEX_BUILT_MODULE_PATH
  if (QFile::exists(QStringLiteral(PALVEX_BUILT_MODULE_PATH))) return QStringLiteral(PALVEX_BUILT_MODULE_PATH);
#endif
  // Without a built module on disk the bare file name is used, which the shell resolves against
  // its current folder. The length is passed because the view need not end in a null character.
  return QString::fromLatin1(FilesExtensionStatus::moduleFileName.data(),
                             static_cast<qsizetype>(FilesExtensionStatus::moduleFileName.size()));
}

std::string extensionInstallCommand(const QString& module) {
  const QString source = module.isEmpty() ? moduleToInstall() : module;
  return ExtensionCommands::install(QFile::encodeName(source).toStdString(),
                                    FilesExtensionStatus::ownModulePath().string());
}

}  // namespace palvex
