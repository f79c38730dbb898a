#pragma once

// A number of bytes as people read it: "1 byte", "512 bytes", "1.5 KB",
// "12.3 MB", "4.21 GB" (decimal units of 1000; KB without decimals, MB with
// one, larger units with two; trailing zeros dropped; "." as the decimal
// point whatever the locale). Pure; any thread.

#include <cstdint>
#include <string>

namespace palvex {

std::string formatByteCount(std::int64_t bytes);

}  // namespace palvex
