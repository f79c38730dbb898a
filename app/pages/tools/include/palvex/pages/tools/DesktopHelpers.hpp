#pragma once

// The few desktop services the tools page starts itself. Main thread; none
// waits for what it starts.

#include <string>

#include "palvex/support/FileURL.hpp"

namespace palvex::ToolsDesktop {

// GNOME Terminal or Console from the installed applications, else the
// "x-terminal-emulator" on the search path. False when none could be started.
bool openTerminal();

// Makes the folder (with its parents) and shows it in the file manager. A
// folder that cannot be made is still shown (the file manager then says it is
// missing); `failureMessage`, when not empty, is logged with the reason.
bool revealFolder(const FileURL& folder, const std::string& failureMessage = {});

// Where the distribution's packages can be looked up.
inline constexpr const char* packageSearchPage = "https://packages.debian.org/";
// The office suite's download page.
inline constexpr const char* officeDownloadPage = "https://www.libreoffice.org/download/";

}  // namespace palvex::ToolsDesktop
