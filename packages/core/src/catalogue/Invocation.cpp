/*
 * Gives typed access to the one value an invocation parameter holds (an option, a location or an
 * application) and converts it to and from JSON. Both JSON functions use the same three case names
 * and keep the value under "_0", so a change to one has to be made in the other too. Writing goes
 * through the accessors, which double as the test for the kind held.
 */
#include "palvex/core/catalogue/Invocation.hpp"

namespace palvex {

// Returns null when the parameter holds another kind, so the result serves as both test and value.
// The pointer leads into the parameter itself and mustn't outlive it or be kept across an
// assignment to it.
const std::string* InvocationParameter::asOption() const {
  auto option = std::get_if<Option>(&value_);
  return option ? &option->id : nullptr;
}

// Same contract as asOption(), but the identifier is a UUID and not a string.
const UUID* InvocationParameter::asLocation() const {
  auto location = std::get_if<Location>(&value_);
  return location ? &location->id : nullptr;
}

// The string is a bundle identifier; null again means that another kind is held.
const std::string* InvocationParameter::asApplication() const {
  auto application = std::get_if<Application>(&value_);
  return application ? &application->bundleIdentifier : nullptr;
}

// An option with id "x" becomes the case "option" with the payload {"_0": "x"}.
void to_json(Json& json, const InvocationParameter& parameter) {
  if (auto option = parameter.asOption()) {
    json = encodeKeyedCase("option", Json{{"_0", *option}});
  } else if (auto location = parameter.asLocation()) {
    json = encodeKeyedCase("location", Json{{"_0", *location}});
  } else {
    // The last branch dereferences without a test, which relies on a value that is neither option
    // nor location being an application. A new kind needs its own branch above this one.
    json = encodeKeyedCase("application", Json{{"_0", *parameter.asApplication()}});
  }
}

// Replaces the parameter with one made by the factory function that matches the case name found in
// the JSON.
void from_json(const Json& json, InvocationParameter& parameter) {
  // The names listed here are the ones to_json() writes. A new kind has to be added both to this
  // list and to the branches below.
  auto [name, payload] = decodeKeyedCase(json, {"option", "location", "application"});
  if (name == "option") {
    parameter = InvocationParameter::option(requireValue<std::string>(payload, "_0"));
  } else if (name == "location") {
    parameter = InvocationParameter::location(requireValue<UUID>(payload, "_0"));
  } else {
    // Any name other than the first two ends up here, so this branch counts on decodeKeyedCase()
    // yielding only names from the list.
    parameter = InvocationParameter::application(requireValue<std::string>(payload, "_0"));
  }
}

}  // namespace palvex
