#pragma once

// The notice shown while Files has not loaded the installed extension, on
// the permissions page and the first-start page: a title, what is wrong
// (another or an older copy loaded, or none because Files was started before
// the install), the button that restarts Files with a busy indicator while
// it runs, and the last restart's outcome. The restart closes every Files
// window, so the user confirms first. The caller decides when the box is
// shown; it follows the permission center, which must outlive it. Main
// thread.

#include <QWidget>

#include "palvex/stores/Observers.hpp"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace palvex {

class PermissionCenter;
class OutcomeLine;
enum class FilesExtensionState;

class ExtensionRepairBox : public QWidget {
  Q_OBJECT

 public:
  explicit ExtensionRepairBox(PermissionCenter& permissions, QWidget* parent = nullptr);

  // Whether a page shows the box now: the module is installed and Files has
  // not loaded it, or it is installed and the last repair's outcome is held.
  // Never while the module is not installed: a restart cannot help then.
  static bool isWanted(FilesExtensionState state, const PermissionCenter& permissions);

  QLabel* message() const { return message_; }
  QPushButton* repairButton() const { return repair_; }
  QProgressBar* busyIndicator() const { return busy_; }
  OutcomeLine* outcomeLine() const { return outcome_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showModel();

  PermissionCenter& permissions_;
  QLabel* message_;
  QPushButton* repair_;
  QProgressBar* busy_;
  QVBoxLayout* layout_;
  OutcomeLine* outcome_ = nullptr;
  Observation observation_;
};

}  // namespace palvex
