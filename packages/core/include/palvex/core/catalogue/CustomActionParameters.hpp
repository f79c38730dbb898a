#pragma once

// Parameters that a user script declares in its own comment lines:
//
//   # @param quality "Quality" number 1...100 = 80
//   # @param mode "Mode" choice fast:Fast pace | slow = slow
//   # @param loud "Loud" toggle = yes
//   # @param name "Your name" text
//
// Every value handed to a script is text: an option's value, a number as
// `CustomActionParameter::format` writes it, "true"/"false" for a toggle.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace palvex {

struct CustomActionParameter {
  struct Option {
    std::string value;  // passed to the script
    std::string label;  // shown to the user
    bool operator==(const Option&) const = default;
  };
  struct Range {
    double lower = 0;
    double upper = 0;
    bool operator==(const Range&) const = default;
  };

  // One of fixed values; from a declaration at least one, all values distinct.
  struct Choice {
    std::vector<Option> options;
    bool operator==(const Choice&) const = default;
  };
  // A number, kept inside the range when there is one.
  struct Number {
    std::optional<Range> range;
    bool operator==(const Number&) const = default;
  };
  struct Text {
    bool operator==(const Text&) const = default;
  };
  struct Toggle {
    bool operator==(const Toggle&) const = default;
  };
  using Kind = std::variant<Choice, Number, Text, Toggle>;

  std::string key;    // the identifier within its script
  std::string title;  // label shown when the user is asked
  Kind kind;
  std::string defaultValue;  // already normalised for declared parameters

  const std::string& id() const { return key; }

  // Coerces a raw value (absent when nothing was given) to this parameter's
  // kind, falling back to the default, the first option, the lower bound or 0.
  std::string normalized(const std::optional<std::string>& raw) const;
  // Whole numbers below 1e15 in magnitude as integer text ("3", "-0" → "0");
  // anything else in the shortest form that reads back the same ("2.5", "1e+15").
  static std::string format(double number);
  // "PALVEX_PARAM_" + the key in upper case.
  std::string environmentName() const;

  bool operator==(const CustomActionParameter&) const = default;
};

namespace CustomActionParameters {

inline constexpr std::string_view marker = "@param";

// A comment line that looks like a declaration but is not accepted.
struct Problem {
  int line = 0;      // 1-based
  std::string text;  // the line without surrounding white space
  bool operator==(const Problem&) const = default;
};

struct ParseResult {
  std::vector<CustomActionParameter> parameters;  // in line order
  std::vector<Problem> problems;                  // in line order
};

// Reads every "@param" comment line of a script, wherever it stands. Never
// fails: a line that cannot be accepted, or repeats an accepted key (keys that
// differ only in letter case count as one, as they name one variable), becomes a
// problem and the rest of the script is still read.
ParseResult parse(std::string_view script);

// Reads the text that follows the marker on one line.
std::optional<CustomActionParameter> parseDeclaration(std::string_view text);

}  // namespace CustomActionParameters

}  // namespace palvex
