#pragma once

// Snapshot mode: the program renders its pages and, when asked, its windows
// to PNG files and ends, without a display, without the bus name and without
// touching the user's container or keyring.
//
// The run builds its own environment on a scratch container (a private
// folder in $TMPDIR, removed at the end) with the login item and the secrets
// in memory, then:
// - pages: each page of the main window, in a window of the main window's
//   size, light then dark: "<page>-light.png", "<page>-dark.png";
// - windows (PALVEX_SNAPSHOT_WINDOWS=1): each window job opens its window
//   with sample data (files in another private scratch folder, removed at the
//   end), in light: "window-<job>.png"; a job whose window does not appear
//   gets the line "SNAPSHOTS: no window for <job>".
// Each file is written to a temporary file and renamed into place; a failed
// write gets its own line on standard error and is not counted. The last
// line is "SNAPSHOTS: <files written> files in <folder>"; the exit status is
// 0 in every case, also when the folder cannot be made (then with a line
// saying why, and no rendering).
//
// The waits of the run end as soon as the event loop has had nothing to do
// for 50 ms (drawing is synchronous here), or at their limit. Main thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>

#include "palvex/snapshots/SnapshotRequest.hpp"

class QWidget;

namespace palvex {

// Runs the mode in this process (which must not have made its QApplication
// yet) and returns the exit status.
int runSnapshotMode(int argc, char** argv, const SnapshotRequest& request);

namespace Snapshots {

// The widget's pixels as PNG data; none when drawing or encoding fails.
std::optional<QByteArray> capture(QWidget& window);
// Writes `data` as `folder`/`name` through a temporary file in the folder;
// the reason when that fails.
std::optional<std::string> writePNG(const std::string& folder, const std::string& name, const QByteArray& data);
// Runs the event loop until it has had nothing to deliver for `quiet`, or
// for `limit` at most.
void waitUntilIdle(std::chrono::milliseconds limit, std::chrono::milliseconds quiet = std::chrono::milliseconds(50));

// A window job: its name and what opens its window (returns at once).
struct WindowJob {
  std::string name;
  std::function<void()> open;
};

}  // namespace Snapshots

}  // namespace palvex
