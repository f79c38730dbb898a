#pragma once

// The "permissions" page: the Files extension's state (on, installed but not
// loaded by Files, not installed) with the way to its setup dialog, the
// command that installs it while it is not installed and, while Files has
// not loaded it, the notice that restarts Files; files-and-folders access and the privacy reset, which Linux
// does not need; and whether notifications are allowed, with the desktop's
// notification settings when they can be opened. Shown, it reads the
// extension state and asks the permission center for a new listing; after
// that it follows both models, which must outlive it. Main thread.

#include <QWidget>

#include "palvex/stores/Observers.hpp"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace palvex {

class ExtensionRepairBox;
class FilesExtensionStatus;
class PermissionCenter;
class StatusChip;

class PermissionsPage : public QWidget {
  Q_OBJECT

 public:
  PermissionsPage(FilesExtensionStatus& extension, PermissionCenter& permissions, QWidget* parent = nullptr);

  StatusChip* extensionChip() const { return chip_; }
  ExtensionRepairBox* repairBox() const { return repairBox_; }
  // The install command's row while the module is not installed.
  QWidget* installLine() const { return installLine_; }
  QLabel* notificationStatus() const { return notificationStatus_; }

 private:
  void showExtension();
  void showPermissions();

  FilesExtensionStatus& extension_;
  PermissionCenter& permissions_;
  QHBoxLayout* chipSlot_ = nullptr;
  StatusChip* chip_ = nullptr;
  QVBoxLayout* extensionRows_ = nullptr;
  ExtensionRepairBox* repairBox_ = nullptr;
  QWidget* installLine_ = nullptr;
  QLabel* notificationStatus_ = nullptr;
  Observation extensionObservation_;
  Observation permissionsObservation_;
};

}  // namespace palvex
