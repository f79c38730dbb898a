#pragma once

// The small popup beside a row's quick-options button. For an action with a
// list of options: a check box per option (which ones the menu offers) and,
// for the rememberable image conversions while one option is on, the
// behaviour (ask, remember, always the first option on). For the
// script-actions entry: inline or submenu. For the open-with actions: the
// open-with panel. Anything else shows the title alone. Every click goes to
// the action-preference store at once through the view model; refresh()
// shows what the store holds after a change. Main thread.

#include <functional>
#include <vector>

#include <QFrame>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/pages/menueditor/widgets/OpenAppsPanel.hpp"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QRadioButton;

namespace palvex {

class MenuEditorViewModel;

class QuickOptionsPopover final : public QFrame {
  Q_OBJECT

 public:
  QuickOptionsPopover(MenuEditorViewModel& viewModel, ActionDefinition definition,
                      OpenAppsPanel::DesktopFileChooser chooser, QWidget* parent = nullptr);

  const ActionDefinition& definition() const { return definition_; }
  // Shows the stored options again.
  void refresh();
  // Called when the popup closes by itself (a click outside, Escape).
  void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void buildOptions(QWidget* content);
  void buildCustomActions(QWidget* content);

  MenuEditorViewModel& viewModel_;
  ActionDefinition definition_;
  std::function<void()> onClosed_;
  bool filling_ = false;
  std::vector<std::pair<std::string, QCheckBox*>> options_;
  QWidget* behavior_ = nullptr;
  QRadioButton* ask_ = nullptr;
  QRadioButton* remember_ = nullptr;
  QRadioButton* fixed_ = nullptr;
  QRadioButton* submenu_ = nullptr;
  QRadioButton* inline_ = nullptr;
};

}  // namespace palvex
