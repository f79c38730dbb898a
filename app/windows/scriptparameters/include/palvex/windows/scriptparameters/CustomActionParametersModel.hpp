#pragma once

// The values a user enters for a script action's declared parameters. Values
// start normalised from the remembered ones; what is typed stays as typed
// until the answer is taken, which normalises every value (a number typed out
// of range comes back clamped, an unreadable one as the default). Main thread
// in practice; no thread of its own.

#include <map>
#include <string>
#include <vector>

#include "palvex/core/catalogue/CustomActionParameters.hpp"

namespace palvex {

class CustomActionParametersModel {
 public:
  // Remembered keys that no declaration names are dropped.
  CustomActionParametersModel(std::vector<CustomActionParameter> parameters,
                              const std::map<std::string, std::string>& values);

  const std::vector<CustomActionParameter>& parameters() const { return parameters_; }

  // The text entered for `key`; "" for a key without one.
  std::string value(const std::string& key) const;
  // Stores `text` for `key` as given.
  void setValue(const std::string& key, std::string text);
  // A toggle's state: on exactly when its value is "true".
  bool isOn(const std::string& key) const { return value(key) == "true"; }
  void setOn(const std::string& key, bool on) { setValue(key, on ? "true" : "false"); }

  // One normalised value per declaration, by key.
  std::map<std::string, std::string> answer() const;

  // Whether a choice shows as a row of segments: at most 4 options, each label
  // shorter than 9 characters as the user sees them. No options: compact.
  static bool isCompact(const std::vector<CustomActionParameter::Option>& options);

 private:
  std::vector<CustomActionParameter> parameters_;
  std::map<std::string, std::string> values_;
};

}  // namespace palvex
