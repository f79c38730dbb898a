#pragma once

// The page the main window shows in place of every page until the user has
// been through it once (the settings' hasCompletedOnboarding): it says that
// Palvex works through a Files extension and opens the "Files extension"
// dialog. Its button also marks the first start as done, so the window's
// pages show from the next page chosen on; this page stays until then, with
// the button now offering the dialog again and, while a repair is needed or
// its outcome is held, the repair notice. Shown, it asks the permission
// center for a listing. The models and the store must outlive the page.
// Main thread.

#include <QWidget>

#include "palvex/stores/Observers.hpp"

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

 private:
  void openSettings();
  void showRepair();

  FilesExtensionStatus& extension_;
  PermissionCenter& permissions_;
  SettingsStore& settings_;
  bool hasOpenedSettings_ = false;
  QPushButton* open_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  ExtensionRepairBox* repairBox_ = nullptr;
  Observation observation_;
};

}  // namespace palvex
