#pragma once

// A command the user runs in a terminal: its label over a read-only field in
// the monospace font with a button that copies the command. The extension
// folder belongs to root, so the program shows these commands and never runs
// them. Main thread.

#include <string>
#include <string_view>

#include <QString>

class QLineEdit;
class QWidget;

namespace palvex {

// The row; the field is named `fieldName` and spoken as the label's text,
// the button is the one of `copyKey`.
QWidget* makeCommandRow(std::string_view labelKey, const std::string& command, const char* fieldName,
                        std::string_view copyKey, QWidget* parent = nullptr);

// The module to install: the one this build made while it exists, else the
// module's file name.
QString moduleToInstall();

// The command that installs `module` (moduleToInstall() when empty) into
// the extension folder.
std::string extensionInstallCommand(const QString& module = {});

}  // namespace palvex
