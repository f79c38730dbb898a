#pragma once

// The AI service page, pushed over the preferences: the provider, its API
// key (a masked field; the key goes only to the keyring, through the model),
// the model name and endpoint, and a connection test. What is shown follows
// AIServicePageState; texts that come from outside (the test's reply and
// error, the key error) are shown as plain text. A typed key is saved on
// Return, when the field loses the focus and when the page goes. The key
// link opens only https addresses. Main thread.

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "palvex/pages/preferences/AIServicePageState.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/stores/ai/AIServiceSettingsModel.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace palvex {

class FormSection;
class StatusChip;

class AIServicePage final : public QWidget {
  Q_OBJECT

 public:
  struct Dependencies {
    std::shared_ptr<AIServiceSettingsModel> model;
    // Opens a web page in the browser.
    std::function<void(const std::string&)> openLink;
    // Goes back to the preferences.
    std::function<void()> back;
  };

  explicit AIServicePage(Dependencies dependencies, QWidget* parent = nullptr);
  ~AIServicePage() override;

  const AIServicePageState& state() const { return state_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void showStatus();

  Dependencies dependencies_;
  AIServicePageState state_;
  QComboBox* provider_;
  QLabel* hint_;
  QPushButton* getKey_;
  QWidget* keyRow_;
  QLineEdit* key_;
  QWidget* keyNotNeededRow_;
  QWidget* storedKeyRow_;
  QLineEdit* model_;
  QLineEdit* baseURL_;
  QLabel* baseURLWarning_;
  QLabel* keyError_;
  FormSection* access_;
  QPushButton* test_;
  QWidget* status_;
  Observation observation_;
};

}  // namespace palvex
