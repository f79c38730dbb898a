/*
 * Keeps every value as text in a map keyed by parameter and leaves all parsing to the
 * declaration's normalized(), called when the model is built and again for each answer. In
 * between, setValue() overwrites the text unchecked, so value() can return something that answer()
 * would change.
 */
#include "palvex/windows/scriptparameters/CustomActionParametersModel.hpp"

#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// A missing key gives nullopt rather than "", so normalized() can tell "nothing remembered" from
// "remembered as empty".
std::optional<std::string> lookUp(const std::map<std::string, std::string>& values, const std::string& key) {
  const auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

}  // namespace

CustomActionParametersModel::CustomActionParametersModel(std::vector<CustomActionParameter> parameters,
                                                         const std::map<std::string, std::string>& values)
    : parameters_(std::move(parameters)) {
  for (const auto& parameter : parameters_)
    values_[parameter.key] = parameter.normalized(lookUp(values, parameter.key));
}

std::string CustomActionParametersModel::value(const std::string& key) const {
  return lookUp(values_, key).value_or(std::string());
}

void CustomActionParametersModel::setValue(const std::string& key, std::string text) { values_[key] = std::move(text); }

std::map<std::string, std::string> CustomActionParametersModel::answer() const {
  std::map<std::string, std::string> answer;
  // Walks the declarations, not values_, so a key set without a declaration stays out of the
  // answer. values_ itself is left as typed.
  for (const auto& parameter : parameters_)
    answer[parameter.key] = parameter.normalized(lookUp(values_, parameter.key));
  return answer;
}

bool CustomActionParametersModel::isCompact(const std::vector<CustomActionParameter::Option>& options) {
  if (options.size() > 4) return false;
  for (const auto& option : options) {
    if (graphemeCount(option.label) >= 9) return false;
  }
  return true;
}

}  // namespace palvex
