#pragma once

// What the outside tools add to the application, grouped for the tools page:
// each capability has its tools, a title key, the slots a user chooses a tool
// for, and the keys of short texts saying what installing the tools gains.
// Every tool belongs to exactly one capability.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"

namespace palvex {

enum class ToolCapability { video, image, archive, pdf, document, upscale, speech };

inline constexpr std::array<ToolCapability, 7> allToolCapabilities = {
    ToolCapability::video,    ToolCapability::image,   ToolCapability::archive, ToolCapability::pdf,
    ToolCapability::document, ToolCapability::upscale, ToolCapability::speech,
};

std::string_view rawValue(ToolCapability capability);
// Exact, case-sensitive; no value for any other text.
std::optional<ToolCapability> toolCapabilityFromRawValue(std::string_view text);
// The capability's tools, in the order the tools page lists them.
const std::vector<ExternalToolID>& tools(ToolCapability capability);
// "tools.capability." + raw value.
std::string titleKey(ToolCapability capability);
const std::vector<ToolSlot>& slots(ToolCapability capability);
const std::vector<std::string>& gainKeys(ToolCapability capability);

}  // namespace palvex
