#pragma once

// Showing items in the user's file manager through its session-bus
// interface "org.freedesktop.FileManager1" (the method ShowItems: it opens a
// window on the items' folder with the items selected), which GNOME Files
// and the other common file managers implement and the bus starts on demand.

#include <string>
#include <vector>

namespace palvex::FileManager {

// The bus name, object path and interface the call goes to.
inline constexpr const char* busName = "org.freedesktop.FileManager1";
inline constexpr const char* objectPath = "/org/freedesktop/FileManager1";
inline constexpr const char* interfaceName = "org.freedesktop.FileManager1";

// Asks the file manager to show the items (absolute "file:" URIs) with an
// empty startup id, and returns once the call is written to the bus, without
// waiting for the file manager's answer. False when nothing was sent: an
// empty list, a URI that is not UTF-8, or no session bus (logged). Callable
// from any thread.
bool showItems(const std::vector<std::string>& uris);

}  // namespace palvex::FileManager
