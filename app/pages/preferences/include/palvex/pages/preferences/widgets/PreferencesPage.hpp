#pragma once

// The preferences page: general (launch at login, automatic update checks,
// the status icon, Quit), appearance (system, light, dark), menu (icons,
// collapsing rarely used actions, external drives) and files (the output and
// name-conflict policies, revealing results). Each control writes its one
// field through SettingsStore::update (launch at login through
// setLaunchAtLogin), so choosing the value already set writes and announces
// nothing; the page shows whatever the store holds after every change.
//
// The AI service page is pushed over the preferences when the program asks
// for the AI settings: the request waiting when the page is made is taken at
// once, later ones as they come; each clears the request. The page keeps one
// AI settings model, made the first time it is needed. Main thread.

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "palvex/stores/Observers.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/stores/ai/AIServiceSettingsModel.hpp"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QStackedWidget;

namespace palvex {

class AIServicePage;
class SegmentedControl;

class PreferencesPage final : public QWidget {
  Q_OBJECT

 public:
  struct Dependencies {
    SettingsStore& settings;
    // Makes the AI settings model over the program's settings and keyring.
    std::function<std::shared_ptr<AIServiceSettingsModel>()> makeAIModel = {};
    // The program's request to show the AI settings: whether it is raised,
    // clearing it, and hearing of it.
    std::function<bool()> isAIRequested = [] { return false; };
    std::function<void()> clearAIRequest = [] {};
    std::function<Observation(std::function<void()>)> observeAIRequest = [](auto) { return Observation(); };
    // Ends the program. Default: QApplication::quit.
    std::function<void()> quit = {};
    // Opens a web page (the AI page's key link). Default: the desktop's handler.
    std::function<void(const std::string&)> openLink = {};
  };

  explicit PreferencesPage(Dependencies dependencies, QWidget* parent = nullptr);
  ~PreferencesPage() override;

  // The AI service page while it is pushed; null otherwise.
  AIServicePage* aiPage() const { return aiPage_; }
  AIServiceSettingsModel* aiModel() const { return aiModel_.get(); }
  // Takes a raised AI request: pushes the AI page and clears the request.
  void consumeAIRequest();
  // Back from the AI page to the preferences.
  void popAIPage();

 private:
  QWidget* buildForm();
  void showSettings(const AppSettings& settings);
  void change(const std::function<void(AppSettings&)>& edit);

  Dependencies dependencies_;
  QStackedWidget* stack_;
  QCheckBox* launchAtLogin_ = nullptr;
  QCheckBox* showMenuBarIcon_ = nullptr;
  SegmentedControl* appearance_ = nullptr;
  QCheckBox* showMenuIcons_ = nullptr;
  QCheckBox* collapseRarelyUsed_ = nullptr;
  QCheckBox* watchExternalVolumes_ = nullptr;
  QComboBox* output_ = nullptr;
  QComboBox* conflict_ = nullptr;
  QCheckBox* revealResults_ = nullptr;
  // Shared with the AI page, which saves a typed key when it goes.
  std::shared_ptr<AIServiceSettingsModel> aiModel_;
  AIServicePage* aiPage_ = nullptr;
  Observation settingsObservation_;
  Observation requestObservation_;
};

}  // namespace palvex
