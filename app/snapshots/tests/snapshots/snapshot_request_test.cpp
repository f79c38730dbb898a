/*
 * Checks the parsing of snapshot requests and the generated names without touching the real
 * environment. The request() helper serves variables from a map with a fixed working folder, which
 * makes the expected absolute paths the same on every machine.
 */
#include <gtest/gtest.h>

#include <map>

#include "palvex/snapshots/SnapshotRequest.hpp"

namespace palvex {
namespace {

std::optional<SnapshotRequest> request(const std::map<std::string, std::string>& variables) {
  return SnapshotRequest::fromEnvironment(
      [&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        // A name missing from the map is reported as unset, which the parser tells apart from a
        // variable that is set.
        return found == variables.end() ? std::nullopt : std::optional(found->second);
      },
      "/work/here");
}

TEST(SnapshotRequestTest, FolderAndWindowsFromTheEnvironment) {
  EXPECT_FALSE(request({}).has_value());
  // Asking for windows does not start the mode by itself; the folder variable decides.
  EXPECT_FALSE(request({{"PALVEX_SNAPSHOT_WINDOWS", "1"}}).has_value());
  struct Case {
    std::map<std::string, std::string> variables;
    std::string folder;
    bool windows;
  };
  // The rows cover the trailing slash, relative folders and near misses of "1": " 1" with its
  // space does not count.
  const std::vector<Case> cases = {
      {{{"PALVEX_SNAPSHOT_DIR", "/out/shots/"}}, "/out/shots", false},
      {{{"PALVEX_SNAPSHOT_DIR", "shots/a"}, {"PALVEX_SNAPSHOT_WINDOWS", "1"}}, "/work/here/shots/a", true},
      {{{"PALVEX_SNAPSHOT_DIR", ""}, {"PALVEX_SNAPSHOT_WINDOWS", "true"}}, "/work/here", false},
      {{{"PALVEX_SNAPSHOT_DIR", "x"}, {"PALVEX_SNAPSHOT_WINDOWS", " 1"}}, "/work/here/x", false},
      {{{"PALVEX_SNAPSHOT_DIR", "x"}, {"PALVEX_SNAPSHOT_WINDOWS", "0"}}, "/work/here/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto parsed = request(c.variables);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->folder, c.folder);
    EXPECT_EQ(parsed->includesWindows, c.windows);
  }
}

TEST(SnapshotRequestTest, EditorOption) {
  struct Case {
    std::optional<std::string> value;
    std::optional<EditorArea> area;
    std::optional<FileKind> kind;
  };
  // Matching is case-sensitive ("Video" is no kind), an unknown area does not stop the kind from
  // being read, and a third piece is ignored.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"folder", EditorArea::folder, std::nullopt},
      {"file:video", EditorArea::file, FileKind::video},
      {"file:Video", EditorArea::file, std::nullopt},
      {"files:image", std::nullopt, FileKind::image},
      {"file:image:extra", EditorArea::file, FileKind::image},
      {"file::image", EditorArea::file, FileKind::image},
      {":folder", EditorArea::folder, std::nullopt},
      {"::", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the failing row in the test output, with a readable text for the unset case.
    SCOPED_TRACE(c.value.value_or("(none)"));
    const auto options = parseEditorOption(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt);
    EXPECT_EQ(options.editorArea, c.area);
    EXPECT_EQ(options.editorKind, c.kind);
  }
}

TEST(SnapshotRequestTest, NamesAndSummary) {
  const auto pages = pageSnapshots();
  ASSERT_EQ(pages.size(), 10u);
  EXPECT_EQ(pages.front().stem, "contextMenu");
  // Index 8 is the last sidebar page, directly before onboarding at index 9.
  EXPECT_EQ(pages[8].stem, "about");
  EXPECT_EQ(pages.back().stem, "onboarding");
  EXPECT_FALSE(pages.back().page.has_value());
  EXPECT_EQ(windowFileName("frames", 0, 1), "window-frames.png");
  EXPECT_EQ(windowFileName("frames", 1, 2), "window-frames-1.png");
  EXPECT_EQ(snapshotSummary(20, "/out"), "SNAPSHOTS: 20 files in /out\n");
}

}  // namespace
}  // namespace palvex
