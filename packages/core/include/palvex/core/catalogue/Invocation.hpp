#pragma once

// What one menu entry asks for: an action and, for an entry inside an
// action's submenu, the quick choice made there. The choice travels inside
// every request file and reaches the action unchanged.

#include <optional>
#include <string>
#include <variant>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

// The quick choice of a submenu entry: an option word (a quick option's id, a
// template's id, or "other", "custom", "fromTemplate"), a favourite
// location's id, or an application's identifier (a desktop-entry ID or a known
// identifier mapped to desktop entries).
class InvocationParameter {
 public:
  enum class Case { option, location, application };

  struct Option {
    std::string id;
    bool operator==(const Option&) const = default;
  };
  struct Location {
    UUID id;
    bool operator==(const Location&) const = default;
  };
  struct Application {
    std::string bundleIdentifier;
    bool operator==(const Application&) const = default;
  };
  using Value = std::variant<Option, Location, Application>;

  InvocationParameter() = default;  // option with an empty id
  static InvocationParameter option(std::string id) { return InvocationParameter(Option{std::move(id)}); }
  static InvocationParameter location(UUID id) { return InvocationParameter(Location{id}); }
  static InvocationParameter application(std::string bundleIdentifier) {
    return InvocationParameter(Application{std::move(bundleIdentifier)});
  }

  Case parameterCase() const { return static_cast<Case>(value_.index()); }
  const Value& value() const { return value_; }
  // The payload of the matching case, or null.
  const std::string* asOption() const;
  const UUID* asLocation() const;
  const std::string* asApplication() const;

  bool operator==(const InvocationParameter&) const = default;

 private:
  explicit InvocationParameter(Value value) : value_(std::move(value)) {}
  Value value_;
};

// JSON: {"option":{"_0":"png"}}, {"location":{"_0":"<UUID>"}},
// {"application":{"_0":"<application identifier>"}}. Reading looks only at the
// three case keys: none or several fail with kInvalidKeyCountMessage; a
// missing or mistyped "_0" fails too (DecodingError).
void to_json(Json& json, const InvocationParameter& parameter);
void from_json(const Json& json, InvocationParameter& parameter);

// The action and choice behind one menu entry. Never written as such: a
// request carries the two values as separate keys.
struct ActionInvocation {
  ActionID actionID;
  std::optional<InvocationParameter> parameter;

  bool operator==(const ActionInvocation&) const = default;
};

}  // namespace palvex
