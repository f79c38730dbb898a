#pragma once

// A length of time as a clock shows it, for texts that describe a recording:
// "0:07", "12:30", "1:02:03". Seconds are rounded to the nearest whole
// second, halves away from zero. A value that is not a finite number, or is
// below zero, gives "0:00". Pure; any thread.

#include <string>

namespace palvex {

std::string formatDuration(double seconds);

}  // namespace palvex
