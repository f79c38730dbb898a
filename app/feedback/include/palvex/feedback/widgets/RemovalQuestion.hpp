#pragma once

// The question asked before something that cannot be taken back (a settings
// page removing or deleting a row, a quit that stops running actions): a
// window-modal warning with its title and message in plain text, the button
// that removes and Cancel, which Return and Escape take (Return too while the
// removing button has the focus; Space or a click presses that one). Both
// buttons show the text of their key, with any "&" shown as written; a
// button's objectName is its key and its accessible name its text. The box
// deletes itself once closed. Main thread.

#include <functional>
#include <string_view>

#include <QString>

class QMessageBox;
class QWidget;

namespace palvex {

struct RemovalQuestion {
  QString objectName;  // the box's
  QString title;
  QString message;
  std::string_view confirmKey;  // the removing button's text key
};

// Opens the question over `parent`; `answered` runs once it is closed, told
// whether the removing button was the one clicked.
QMessageBox* askBeforeRemoving(QWidget* parent, const RemovalQuestion& question,
                               std::function<void(bool remove)> answered);

}  // namespace palvex
