#pragma once

// The repair notice of the Files extension, on the permissions page and the
// first-start page: a title, what is wrong (a stale copy loaded, or no copy
// at all), the Repair button with a busy indicator while a repair runs, and
// the last repair's outcome. Repair restarts Files, which closes all of its
// windows, so the user confirms first. The caller decides when the box is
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

class ExtensionRepairBox : public QWidget {
  Q_OBJECT

 public:
  explicit ExtensionRepairBox(PermissionCenter& permissions, QWidget* parent = nullptr);

  // Whether a page shows the box now: a repair is needed, or the last
  // repair's outcome is held.
  static bool isWanted(const PermissionCenter& permissions);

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
