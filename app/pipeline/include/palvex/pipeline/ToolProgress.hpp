#pragma once

// Progress read from a tool's output lines.

#include <optional>
#include <string_view>

namespace palvex::ToolProgress {

// The fraction 0...1 of a line that is a number followed by "%" (spaces and
// tabs around it allowed): "45.5%" gives 0.455. Below 0 or not a number gives
// 0, above 100% gives 1; a line that is anything else ("45", "%", "done 45%",
// "45 %") gives none. Pure.
std::optional<double> percentFraction(std::string_view line);

// The fraction 0...1 of ffmpeg's machine-readable progress line
// "out_time_us=<microseconds>" over `duration` seconds, kept within 0...1.
// Any other line, a time that is not a whole number, or a duration that is
// not a positive finite number gives none. Pure.
std::optional<double> ffmpegFraction(std::string_view line, double duration);

}  // namespace palvex::ToolProgress
