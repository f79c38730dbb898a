#pragma once

// The workspace of one request: the base workspace, except that results the
// file manager already shows are not revealed again. The request's selection
// was shown in a file-manager window: the folder of a background click, the
// folder that holds a clicked folder, or the folders that hold the clicked
// files. A result in one of those folders appears in that window by itself;
// revealing it would open one more window on the same folder for every
// action. revealInFinder passes on only the results in other folders (in
// their order), and nothing when none is left. Every other operation passes
// straight through. Any thread, as the base.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "palvex/core/catalogue/Context.hpp"
#include "palvex/pipeline/WorkspaceOpening.hpp"

namespace palvex {

class SelectionWorkspace final : public WorkspaceOpening {
 public:
  SelectionWorkspace(std::shared_ptr<WorkspaceOpening> base, const PalvexContext& selection);

  // The workspace it passes calls on to.
  const std::shared_ptr<WorkspaceOpening>& base() const { return base_; }
  // The folders the selection was shown in, as normalised paths.
  const std::set<std::string>& shownFolders() const { return shownFolders_; }

  std::optional<FileURL> applicationURL(const std::string& bundleIdentifier) override;
  void open(const std::vector<FileURL>& urls, const FileURL& withApplicationAt) override;
  void open(const FileURL& url) override;
  void launch(const FileURL& applicationAt, const std::vector<std::string>& arguments) override;
  void revealInFinder(const std::vector<FileURL>& urls) override;
  std::map<FileURL, FileURL> trash(const std::vector<FileURL>& urls) override;

 private:
  std::shared_ptr<WorkspaceOpening> base_;
  std::set<std::string> shownFolders_;
};

}  // namespace palvex
