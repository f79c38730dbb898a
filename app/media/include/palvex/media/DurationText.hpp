#pragma once

// A length of time as a clock shows it, to whole seconds (rounded):
// "0:07", "1:00", "12:34", "1:02:05". A length that is negative or not a
// finite number gives the em dash "—".

#include <string>

namespace palvex {

std::string durationText(double seconds);

}  // namespace palvex
