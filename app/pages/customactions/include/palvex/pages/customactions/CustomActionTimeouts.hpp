#pragma once

// The time-outs the editor sheet offers a script action, and their labels.
// Pure functions; any thread (labels are looked up in the text table).

#include <array>
#include <string>
#include <vector>

namespace palvex::CustomActionTimeouts {

// Seconds: two, ten and thirty minutes, two hours.
inline constexpr std::array<double, 4> standard{120, 600, 1800, 7200};

// The standard values, with `current` added in order when it is not one of
// them, so that a stored time-out stays visible and selectable.
std::vector<double> choices(double current);

// The label of a time-out: minutes and seconds below an hour, hours and
// minutes from an hour on (zero parts left out, "0 seconds" for nothing).
// A value that is not a finite number from 0 to below 2^63 (only a
// hand-edited document holds one) is written as the number of seconds as it
// stands, never converted to an integer.
std::string title(double seconds);

}  // namespace palvex::CustomActionTimeouts
