/*
 * Passes workspace requests on to a base workspace, except that reveal requests lose the items
 * whose folder the selection already shows. The constructor turns the selection into a set of
 * normalized folder paths. revealInFinder puts each item's folder through the same normalization,
 * so the set lookup is a plain text comparison.
 */
#include "palvex/pipeline/SelectionWorkspace.hpp"

#include <filesystem>

namespace palvex {

namespace {

// The folder path without "." or ".." components or a trailing "/", so that
// two spellings of one folder compare equal.
std::string normalFolder(const std::string& path) {
  // This works on the text alone and follows no links: "/a/./b/../c/" becomes "/a/c/", then loses
  // its slash. The size test in the loop keeps the root as "/".
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string folderHolding(const FileURL& url) {
  // Normalizing comes first because parent_path of "/a/b/" would give "/a/b", not "/a".
  return std::filesystem::path(normalFolder(url.path())).parent_path().string();
}

}  // namespace

SelectionWorkspace::SelectionWorkspace(std::shared_ptr<WorkspaceOpening> base, const PalvexContext& selection)
    : base_(std::move(base)) {
  if (const auto* background = selection.asFinderBackground()) {
    // A background selection shows the directory itself, while a selected folder or file is shown
    // inside its parent.
    shownFolders_.insert(normalFolder(background->directory.path()));
  } else if (const auto* folder = selection.asFolder()) {
    shownFolders_.insert(folderHolding(folder->url));
  } else if (const auto* files = selection.asFiles()) {
    for (const FileURL& url : files->urls) shownFolders_.insert(folderHolding(url));
  }
}

std::optional<FileURL> SelectionWorkspace::applicationURL(const std::string& bundleIdentifier) {
  return base_->applicationURL(bundleIdentifier);
}

void SelectionWorkspace::open(const std::vector<FileURL>& urls, const FileURL& withApplicationAt) {
  base_->open(urls, withApplicationAt);
}

void SelectionWorkspace::open(const FileURL& url) { base_->open(url); }

void SelectionWorkspace::launch(const FileURL& applicationAt, const std::vector<std::string>& arguments) {
  base_->launch(applicationAt, arguments);
}

void SelectionWorkspace::revealInFinder(const std::vector<FileURL>& urls) {
  std::vector<FileURL> elsewhere;
  for (const FileURL& url : urls) {
    if (!shownFolders_.contains(folderHolding(url))) elsewhere.push_back(url);
  }
  if (!elsewhere.empty()) base_->revealInFinder(elsewhere);
}

std::map<FileURL, FileURL> SelectionWorkspace::trash(const std::vector<FileURL>& urls) { return base_->trash(urls); }

}  // namespace palvex
