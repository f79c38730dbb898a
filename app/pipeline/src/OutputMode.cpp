/*
 * Converts an OutputMode to and from its JSON text; decoding compares the input with rawValue of
 * each entry in allOutputModes, so both directions share one spelling.
 */
#include "palvex/pipeline/OutputMode.hpp"

#include <string>

namespace palvex {

std::string_view rawValue(OutputMode mode) {
  switch (mode) {
    case OutputMode::keepBoth: return "keepBoth";
    case OutputMode::overwrite: return "overwrite";
  }
  // A value that matches no case is written as keepBoth.
  return "keepBoth";
}

std::optional<OutputMode> outputModeFromRawValue(std::string_view text) {
  for (auto mode : allOutputModes) {
    if (rawValue(mode) == text) return mode;
  }
  return std::nullopt;
}

void to_json(Json& json, OutputMode mode) { json = std::string(rawValue(mode)); }

void from_json(const Json& json, OutputMode& mode) {
  if (!json.is_string()) throw DecodingError("OutputMode: expected a string");
  auto decoded = outputModeFromRawValue(json.get_ref<const std::string&>());
  if (!decoded) throw DecodingError("OutputMode: unknown value \"" + json.get<std::string>() + "\"");
  // Assigned only after both checks, so a throw leaves the caller's mode unchanged.
  mode = *decoded;
}

}  // namespace palvex
