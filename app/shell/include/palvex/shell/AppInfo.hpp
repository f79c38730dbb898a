#pragma once

// Facts about the program itself.

#include <string>

namespace palvex::AppInfo {

// The program's version as the build set it ("0.1.0"); "0" when the build
// gave none.
std::string shortVersion();

}  // namespace palvex::AppInfo
