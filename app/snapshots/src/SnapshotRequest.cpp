/*
 * Turns environment variables into a snapshot request and supplies the names and texts that the
 * run and its tests share. All lookups go through a function passed in, so the parsing itself
 * touches neither the process nor the disk; fromProcess() only plugs in the real environment and
 * working folder.
 */
#include "palvex/snapshots/SnapshotRequest.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "palvex/support/Text.hpp"

namespace palvex {

std::optional<SnapshotRequest> SnapshotRequest::fromEnvironment(
    const std::function<std::optional<std::string>(const char*)>& variable, const std::string& workingFolder) {
  const auto folder = variable("PALVEX_SNAPSHOT_DIR");
  if (!folder) return std::nullopt;
  SnapshotRequest request;
  std::filesystem::path path = folder->empty() ? std::filesystem::path(workingFolder) : std::filesystem::path(*folder);
  if (path.is_relative()) path = std::filesystem::path(workingFolder) / path;
  // Normalising is purely textual and keeps a final slash, so "/out/shots/" still needs the loop
  // below to become "/out/shots"; the size check keeps the root "/" whole.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  request.folder = std::move(text);
  request.includesWindows = variable("PALVEX_SNAPSHOT_WINDOWS") == std::optional<std::string>("1");
  const auto editor = variable("PALVEX_SNAPSHOT_EDITOR");
  request.editor = parseEditorOption(editor ? std::optional<std::string_view>(*editor) : std::nullopt);
  return request;
}

std::optional<SnapshotRequest> SnapshotRequest::fromProcess() {
  std::error_code error;
  const auto working = std::filesystem::current_path(error);
  // An unreadable working folder falls back to "/", so the resulting path is still absolute.
  return fromEnvironment(
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
      },
      error ? std::string("/") : working.string());
}

SnapshotOptions parseEditorOption(std::optional<std::string_view> value) {
  SnapshotOptions options;
  if (!value) return options;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= value->size()) {
    // Without a further colon the end is the text's size, and the next start lies past it, which
    // ends the loop.
    const std::size_t end = std::min(value->find(':', start), value->size());
    // Empty pieces are dropped, so "file::image" gives the same two pieces as "file:image", and
    // ":folder" has its area first.
    if (end > start) pieces.push_back(value->substr(start, end - start));
    start = end + 1;
  }
  if (!pieces.empty()) {
    for (const EditorArea area : allEditorAreas) {
      if (rawValue(area) == pieces[0]) options.editorArea = area;
    }
  }
  if (pieces.size() > 1) options.editorKind = fileKindFromRawValue(pieces[1]);
  return options;
}

std::vector<PageSnapshot> pageSnapshots() {
  std::vector<PageSnapshot> pages;
  for (const NavigationItem item : allNavigationItems) pages.push_back({std::string(rawValue(item)), item});
  pages.push_back({"onboarding", std::nullopt});
  return pages;
}

std::string windowFileName(std::string_view job, std::size_t index, std::size_t count) {
  std::string name = "window-" + std::string(job);
  // The index is zero-based: the second of two windows gets "-1".
  if (count > 1) name += "-" + std::to_string(index);
  return name + ".png";
}

std::string snapshotSummary(int count, const std::string& folder) {
  return "SNAPSHOTS: " + std::to_string(count) + " files in " + folder + "\n";
}

}  // namespace palvex
