#pragma once

// How the favourite locations page shows a folder's path. Pure; any thread.

#include <string>
#include <string_view>

namespace palvex::LocationPaths {

// `path` with a leading `home` replaced by "~" when the home folder is a
// whole leading part of it ("/home/alice/x" → "~/x", "/home/alice" → "~",
// but "/home/alice2" stays). Any other path, and any path when `home` is
// empty or "/", is returned unchanged.
std::string abbreviated(std::string_view path, std::string_view home);

}  // namespace palvex::LocationPaths
