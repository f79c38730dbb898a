#pragma once

// The desktop behind the execution context's workspace: applications found by
// their stored identifier among the installed desktop entries (an application
// URL is the location of its desktop file), documents and URLs opened and
// applications started from their entries, results shown in the file
// manager, and items moved into the user's Trash.
//
// Every operation is called from a request's thread; the ones that start
// something return once it was started and throw the desktop's error
// (GLibError) when it could not be. A SystemWorkspace keeps no state between
// calls, so several requests may use it at once.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "palvex/pipeline/WorkspaceOpening.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class SystemWorkspace : public WorkspaceOpening {
 public:
  using Select = std::function<void(const std::vector<FileURL>&)>;

  // Shows the items selected in a file-manager window; returns without
  // waiting for the file manager. Never throws.
  static void showInFileManager(const std::vector<FileURL>& urls);

  // `revealsResults`: whether revealInFinder shows anything (the settings'
  // switch when the context was built); `select`: how results are shown.
  explicit SystemWorkspace(bool revealsResults, Select select = showInFileManager);

  bool revealsResults() const { return revealsResults_; }

  // The desktop file of the installed application the identifier names
  // (InstalledApplications: a known application identifier through its table of
  // desktop-file IDs). Never throws.
  std::optional<FileURL> applicationURL(const std::string& bundleIdentifier) override;
  // Opens the items with the application of the desktop file; a terminal
  // given a folder first starts in that folder.
  void open(const std::vector<FileURL>& urls, const FileURL& withApplicationAt) override;
  // Opens the item with the default application of its type.
  void open(const FileURL& url) override;
  // Starts the application again with the arguments after its own.
  void launch(const FileURL& applicationAt, const std::vector<std::string>& arguments) override;
  // Calls `select` when the workspace reveals results; never throws.
  void revealInFinder(const std::vector<FileURL>& urls) override;
  // Moves the items into the Trash together, each into the Trash of its drive
  // (Trash::forItem): all or none.
  // An item given twice is moved once. Throws std::filesystem::filesystem_error.
  std::map<FileURL, FileURL> trash(const std::vector<FileURL>& urls) override;

 private:
  bool revealsResults_;
  Select select_;
};

// The execution context's default Trash operation: moves the one item into
// the Trash of its drive (Trash::forItem) as the item that lay at
// `recordedAs` (Trash::trash) and returns where it landed. Throws
// std::filesystem::filesystem_error, and then nothing moved.
std::optional<FileURL> trashItem(const FileURL& url, const FileURL& recordedAs);

}  // namespace palvex
