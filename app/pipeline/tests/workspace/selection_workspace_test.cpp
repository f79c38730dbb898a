// The workspace of one request: results the file manager shows already, in
// the folder the selection was shown in, are not revealed again.

#include "palvex/pipeline/SelectionWorkspace.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace palvex {
namespace {

// Records what reaches it.
class RecordingWorkspace final : public WorkspaceOpening {
 public:
  // One entry for each call, kept apart from the text log, so a test can tell "not called" from
  // "called with an empty list".
  std::vector<std::vector<FileURL>> revealed;
  // Every operation except revealing, as text in the order of the calls.
  std::vector<std::string> calls;

  std::optional<FileURL> applicationURL(const std::string& id) override {
    calls.push_back("application " + id);
    // The path is made from the id, so a test can see that the answer comes back through the
    // wrapper unchanged.
    return FileURL::path("/apps/" + id + ".desktop");
  }
  void open(const std::vector<FileURL>& urls, const FileURL& with) override {
    calls.push_back("open " + std::to_string(urls.size()) + " with " + with.path());
  }
  void open(const FileURL& url) override { calls.push_back("open " + url.path()); }
  void launch(const FileURL& at, const std::vector<std::string>& arguments) override {
    calls.push_back("launch " + at.path() + " " + std::to_string(arguments.size()));
  }
  void revealInFinder(const std::vector<FileURL>& urls) override { revealed.push_back(urls); }
  std::map<FileURL, FileURL> trash(const std::vector<FileURL>& urls) override {
    calls.push_back("trash " + std::to_string(urls.size()));
    return {};
  }
};

FileURL file(const std::string& path) { return FileURL::path(path); }
// The second argument marks the path as a folder. Selections, results and expectations use the
// same two helpers, so the mark agrees on both sides of a comparison.
FileURL folder(const std::string& path) { return FileURL::path(path, true); }

TEST(SelectionWorkspaceTest, RevealsOnlyResultsOutsideTheFoldersTheSelectionWasShownIn) {
  // The mode follows from the number of files, so a row cannot pair one file with the mode for
  // several.
  const auto files = [](std::vector<FileURL> urls) {
    const auto mode = urls.size() == 1 ? SelectionMode::single : SelectionMode::multiple;
    return PalvexContext::files(std::move(urls), FileKind::generic, mode);
  };
  struct Case {
    std::string name;
    PalvexContext selection;
    std::vector<FileURL> results;
    // The calls expected to reach the base: an empty outer list means no call at all, and one
    // inner list means one call with exactly those items.
    std::vector<std::vector<FileURL>> revealed;
  };
  // The folder shown is the parent for files and for a clicked folder, but the folder itself for a
  // background. So "Projects link" beside the clicked folder is dropped, while "index.txt" inside
  // it is revealed. When only some results lie elsewhere, those go out together in one call: of
  // three, "1.jpg" and "/srv/y" remain. Paths are compared by the place they name, so "./" and
  // "../" make no difference.
  const std::vector<Case> cases = {
      {"a result beside the file", files({file("/home/me/Pictures/a.png")}), {file("/home/me/Pictures/a.jpg")}, {}},
      {"results beside files of two folders",
       files({file("/home/me/a.png"), file("/home/me/Pictures/b.png")}),
       {file("/home/me/a.jpg"), file("/home/me/Pictures/b.jpg")},
       {}},
      {"a result in another folder", files({file("/home/me/a.png")}), {file("/home/me/Out/a.jpg")},
       {{file("/home/me/Out/a.jpg")}}},
      {"only the results elsewhere, in their order", files({file("/home/me/a.png")}),
       {file("/home/me/x/1.jpg"), file("/home/me/a.jpg"), folder("/srv/y")},
       {{file("/home/me/x/1.jpg"), folder("/srv/y")}}},
      {"a result inside the background's folder", PalvexContext::finderBackground(folder("/home/me/Docs")),
       {file("/home/me/Docs/Untitled.txt")}, {}},
      {"the background's folder itself sits in its parent", PalvexContext::finderBackground(folder("/home/me/Docs")),
       {folder("/home/me/Docs")}, {{folder("/home/me/Docs")}}},
      {"a result beside a clicked folder", PalvexContext::folder(folder("/home/me/Projects")),
       {file("/home/me/Projects link")}, {}},
      {"a result inside a clicked folder", PalvexContext::folder(folder("/home/me/Projects")),
       {file("/home/me/Projects/index.txt")}, {{file("/home/me/Projects/index.txt")}}},
      {"other spellings of the same folder", files({file("/home/me/./Pictures/a.png")}),
       {file("/home/me/Pictures/../Pictures/a.jpg")}, {}},
      {"nothing to reveal", files({file("/home/me/a.png")}), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each row, so the calls of an earlier row are not counted again.
    const auto base = std::make_shared<RecordingWorkspace>();
    SelectionWorkspace workspace(base, c.selection);
    workspace.revealInFinder(c.results);
    EXPECT_EQ(base->revealed, c.revealed);
  }
}

TEST(SelectionWorkspaceTest, EveryOtherOperationPassesThrough) {
  const auto base = std::make_shared<RecordingWorkspace>();
  // The background is the very folder the files below lie in. If the filter for revealing applied
  // to the other operations as well, these files would be held back and the log would show it.
  SelectionWorkspace workspace(base, PalvexContext::finderBackground(folder("/home/me")));
  EXPECT_EQ(workspace.applicationURL("org.example.Editor"), FileURL::path("/apps/org.example.Editor.desktop"));
  workspace.open({file("/home/me/a"), file("/home/me/b")}, file("/apps/editor.desktop"));
  workspace.open(file("/home/me/a"));
  workspace.launch(file("/apps/editor.desktop"), {"--new-window"});
  workspace.trash({file("/home/me/a")});
  // The order is checked along with the texts. The counts stand for list lengths: two files
  // opened, one launch argument, one item trashed.
  EXPECT_EQ(base->calls, (std::vector<std::string>{"application org.example.Editor",
                                                   "open 2 with /apps/editor.desktop", "open /home/me/a",
                                                   "launch /apps/editor.desktop 1", "trash 1"}));
}

}  // namespace
}  // namespace palvex
