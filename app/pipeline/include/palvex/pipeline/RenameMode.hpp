#pragma once

// The mode the batch-rename window opens in.

#include <optional>
#include <string_view>

namespace palvex {

enum class RenameMode { replace, prefix, suffix, sequence, date, regex, smart };

// "replace", "prefix", … as requests and settings store them.
std::string_view rawValue(RenameMode mode);
std::optional<RenameMode> renameModeFromRawValue(std::string_view text);

}  // namespace palvex
