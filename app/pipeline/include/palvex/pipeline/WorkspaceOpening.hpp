#pragma once

// The desktop as executors use it: opening files and applications, showing
// results in the file manager, and moving items to the Trash together.
// Application URLs are the locations of desktop entries.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "palvex/support/FileURL.hpp"

namespace palvex {

class WorkspaceOpening {
 public:
  virtual ~WorkspaceOpening() = default;

  // The desktop file of the application a stored identifier names, or none. Never throws.
  virtual std::optional<FileURL> applicationURL(const std::string& bundleIdentifier) = 0;
  // Opens the items with the application; blocks until the desktop answered.
  // Throws the platform's error when the application cannot open them.
  virtual void open(const std::vector<FileURL>& urls, const FileURL& withApplicationAt) = 0;
  // Opens one item with its default application; throws as above.
  virtual void open(const FileURL& url) = 0;
  // Starts a new instance of the application with the arguments; throws as above.
  virtual void launch(const FileURL& applicationAt, const std::vector<std::string>& arguments) = 0;
  // Selects the items in a file-manager window when the workspace was built to
  // reveal results; otherwise does nothing. Never throws.
  virtual void revealInFinder(const std::vector<FileURL>& urls) = 0;
  // Moves the items to the Trash together; returns where each given item
  // landed. Throws the platform's error, and then the call failed as a whole.
  virtual std::map<FileURL, FileURL> trash(const std::vector<FileURL>& urls) = 0;
};

}  // namespace palvex
