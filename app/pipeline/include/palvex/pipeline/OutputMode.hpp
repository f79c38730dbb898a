#pragma once

// How a batch writes its outputs: new files beside the sources, or each result
// in place of its source. The output mode gate decides it per batch; an
// executor can store it as the new output policy through its context.

#include <array>
#include <optional>
#include <string_view>

#include "palvex/support/Json.hpp"

namespace palvex {

enum class OutputMode { keepBoth, overwrite };
inline constexpr std::array<OutputMode, 2> allOutputModes{OutputMode::keepBoth, OutputMode::overwrite};

// "keepBoth", "overwrite".
std::string_view rawValue(OutputMode mode);
// Exact, case-sensitive match of a raw value.
std::optional<OutputMode> outputModeFromRawValue(std::string_view text);

// JSON: the raw value; any other text or type throws DecodingError.
void to_json(Json& json, OutputMode mode);
void from_json(const Json& json, OutputMode& mode);

}  // namespace palvex
