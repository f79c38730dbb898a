#pragma once

// The floating panel in which a script action asks for its parameters before
// it runs: one row per declared parameter (its title as written in the
// script, then its control), Cancel and Run. It is titled with the action's
// name and opens with the focus on the first parameter's control. Run (or
// Return) answers every value normalised; Cancel, Escape and the close box
// answer none. Main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/windows/scriptparameters/CustomActionParametersModel.hpp"

class QDialog;

namespace palvex {

class CustomActionParametersView final : public QWidget {
  Q_OBJECT

 public:
  using Values = std::map<std::string, std::string>;
  CustomActionParametersView(CustomActionParametersModel model, std::function<void(std::optional<Values>)> complete,
                             QWidget* parent = nullptr);

  const CustomActionParametersModel& model() const { return model_; }
  // The control of the first parameter; null when none is declared.
  QWidget* firstControl() const { return firstControl_; }
  // 420 wide; as high as the rows need.
  QSize sizeHint() const override;

 private:
  QWidget* makeControl(const CustomActionParameter& parameter);

  CustomActionParametersModel model_;
  std::function<void(std::optional<Values>)> complete_;
  QWidget* firstControl_ = nullptr;
};

// Builds the panel for a pending prompt, shows it in front and wires its
// answer and its closing to the prompt (see LivePanels::Options). Returns the
// panel, which the prompt's closer takes down.
QDialog* openCustomActionParametersPrompt(
    const std::shared_ptr<PendingPrompt<std::map<std::string, std::string>>>& prompt, const std::string& title,
    const std::vector<CustomActionParameter>& parameters, const std::map<std::string, std::string>& values);

}  // namespace palvex
