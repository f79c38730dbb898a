#pragma once

// The page the main window shows in place of every page until the user has
// been through it once (the settings' hasCompletedOnboarding): it says that
// Palvex works through a Files extension and opens the "Files extension"
// dialog. It says where the extension stands: not installed (with the
// command that installs it), installed but not loaded by Files (with the
// notice that restarts Files), or on. Its button also marks the first start
// as done, so the window's pages show from the next page chosen on; this page
// stays until then, with the button now offering the dialog again. Shown, it
// asks the permission center for a listing. The models and the store must
// outlive the page. Main thread.

#include <QWidget>

#include "palvex/stores/Observers.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace palvex {

class ExtensionRepairBox;
class FilesExtensionStatus;
class PermissionCenter;
class SettingsStore;

class OnboardingPage : public QWidget {
  Q_OBJECT

 public:
  OnboardingPage(FilesExtensionStatus& extension, PermissionCenter& permissions, SettingsStore& settings,
                 QWidget* parent = nullptr);

  bool hasOpenedSettings() const { return hasOpenedSettings_; }
  QPushButton* openButton() const { return open_; }
  ExtensionRepairBox* repairBox() const { return repairBox_; }
  QLabel* stateLine() const { return state_; }
  // The install command's row while the module is not installed.
  QWidget* installLine() const { return installLine_; }

 private:
  void openSettings();
  void showRepair();
  void showState();

  FilesExtensionStatus& extension_;
  PermissionCenter& permissions_;
  SettingsStore& settings_;
  bool hasOpenedSettings_ = false;
  QPushButton* open_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  ExtensionRepairBox* repairBox_ = nullptr;
  QLabel* state_ = nullptr;
  QWidget* installLine_ = nullptr;
  Observation observation_;
  Observation extensionObservation_;
};

}  // namespace palvex
