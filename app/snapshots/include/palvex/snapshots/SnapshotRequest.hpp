#pragma once

// What starts snapshot mode and how it is steered, read from the process's
// environment:
// - PALVEX_SNAPSHOT_DIR: any value selects the mode and names the output
//   folder (relative to the working folder; empty: the working folder);
// - PALVEX_SNAPSHOT_WINDOWS: exactly "1" adds the windows to the pages;
// - PALVEX_SNAPSHOT_EDITOR: "<area>[:<kind>]", the menu editor's area and
//   file kind; pieces that are not an area or a kind are left unset.
// Also the page list, the file names and the summary line. Values only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/pages/menueditor/SnapshotOptions.hpp"
#include "palvex/shell/NavigationItem.hpp"

namespace palvex {

struct SnapshotRequest {
  std::string folder;  // absolute, without a trailing "/"
  bool includesWindows = false;
  SnapshotOptions editor;

  // Looks variables up through `variable`; none when PALVEX_SNAPSHOT_DIR is
  // not set. `workingFolder` resolves a relative folder.
  static std::optional<SnapshotRequest> fromEnvironment(
      const std::function<std::optional<std::string>(const char*)>& variable, const std::string& workingFolder);
  // The same from the process's environment and working folder.
  static std::optional<SnapshotRequest> fromProcess();
};

// The editor option's area and kind (see above).
SnapshotOptions parseEditorOption(std::optional<std::string_view> value);

// One page rendered, light then dark: "<stem>-light.png", "<stem>-dark.png".
struct PageSnapshot {
  std::string stem;
  std::optional<NavigationItem> page;  // none: the onboarding page
};
// The sidebar's pages in their order, then the onboarding page.
std::vector<PageSnapshot> pageSnapshots();

// "window-<job>.png" for a job's only window, "window-<job>-<index>.png" when
// it opened several.
std::string windowFileName(std::string_view job, std::size_t index, std::size_t count);

// "SNAPSHOTS: <count> files in <folder>\n".
std::string snapshotSummary(int count, const std::string& folder);

}  // namespace palvex
