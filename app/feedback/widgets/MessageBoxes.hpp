#pragma once

// Pieces the prompts and the removal question share: a message box that shows
// its texts as plain text whatever they hold, and its buttons, each showing
// its title as written and named by its key. Main thread.

#include <QMessageBox>
#include <QString>

class QPushButton;
class QWidget;

namespace palvex {

// Titled `title` (on one line), not modal; the caller makes it so where it
// must be.
QMessageBox* makeAlert(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent = nullptr);
// A button showing `title` ("&" as written); its objectName is `key` and its
// accessible name `title`.
QPushButton* addButton(QMessageBox* box, const QString& key, const QString& title, QMessageBox::ButtonRole role);

}  // namespace palvex
