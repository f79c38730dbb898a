#pragma once

// What the archive-options window may ask of the rest of the application.
// Either function may be unset; the window then disables or hides the
// control that would use it. Both are called on the main thread.

#include <functional>
#include <optional>

#include "palvex/support/FileURL.hpp"

namespace palvex {

struct ArchiveToolHook {
  // Calls back once, on the main thread, with the installed 7-Zip program.
  using InstallAnswer = std::function<void(std::optional<FileURL> executable)>;

  // Installs 7-Zip (joining an install that already runs) and answers with
  // its executable, or none when none results.
  std::function<void(InstallAnswer)> installSevenZip;
  // Shows the external tools page of the main window.
  std::function<void()> openTools;
};

}  // namespace palvex
