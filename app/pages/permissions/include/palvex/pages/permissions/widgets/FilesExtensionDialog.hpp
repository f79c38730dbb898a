#pragma once

// The "Files extension" dialog: where the module is or has to be, whether it
// is there now, the commands that install and remove it as text to copy
// (never run by the program), and "Restart Files", which asks first since
// it closes every Files window. It follows both models, which must outlive
// it. Main thread.

#include <QDialog>

#include "palvex/stores/Observers.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace palvex {

class FilesExtensionStatus;
class PermissionCenter;

class FilesExtensionDialog : public QDialog {
  Q_OBJECT

 public:
  // `module`: the built module the install command copies; none: the
  // build's, when it exists, else the bare file name.
  FilesExtensionDialog(FilesExtensionStatus& extension, PermissionCenter& permissions, QWidget* parent = nullptr,
                       QString module = {});

  QLabel* location() const { return location_; }
  QLabel* state() const { return state_; }
  QLineEdit* installCommand() const { return install_; }
  QLineEdit* removeCommand() const { return remove_; }
  QPushButton* restartButton() const { return restart_; }

 private:
  void showState();

  FilesExtensionStatus& extension_;
  PermissionCenter& permissions_;
  QLabel* location_;
  QLabel* state_;
  QLineEdit* install_;
  QLineEdit* remove_;
  QPushButton* restart_;
  Observation extensionObservation_;
  Observation permissionsObservation_;
};

}  // namespace palvex
