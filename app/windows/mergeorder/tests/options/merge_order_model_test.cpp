// The merge-order model: drags, moving the selected file and the selection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palvex/windows/mergeorder/MergeOrderModel.hpp"

namespace palvex {
namespace {

// Makes one path per character, so "abc" gives /media/a.mp4, /media/b.mp4 and /media/c.mp4, and an
// expected order can be written as a short string.
std::vector<FileURL> files(const std::string& names) {
  std::vector<FileURL> urls;
  for (char name : names) urls.push_back(FileURL::path(std::string("/media/") + name + ".mp4"));
  return urls;
}

TEST(MergeOrderModelTest, DragsMoveRowsAsListsDeliverThem) {
  struct Case {
    std::string name;
    std::set<std::size_t> offsets;
    std::size_t destination;
    std::string expected;
  };
  // Destinations count rows before the move: taking row 0 to 2 puts a in front of c and gives
  // "bacd", while row 1 to 1 or to 2 leaves b where it was.
  const std::vector<Case> cases = {
      {"third to the top", {2}, 0, "cabd"}, {"first to the end", {0}, 4, "bcda"},  {"past the end", {1}, 99, "acdb"},
      {"onto itself", {1}, 1, "abcd"},      {"just below itself", {1}, 2, "abcd"}, {"down by one", {0}, 2, "bacd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergeOrderModel model(files("abcd"));
    model.setSelected(files("abcd")[0]);
    model.move(c.offsets, c.destination);
    EXPECT_EQ(model.urls(), files(c.expected));
    EXPECT_EQ(model.selected(), files("abcd")[0]);  // the selection stays on its file
  }
}

TEST(MergeOrderModelTest, MovingTheSelectedFileSwapsItWithItsNeighbourAndNeverWraps) {
  struct Case {
    std::string name;
    std::optional<std::size_t> selected;
    int step;
    std::string expected;
    bool notified;
  };
  // With three files the target row must lie from 0 to 2. "first up" gives -1 and "last down"
  // gives 3, so both leave the order alone and stay silent.
  const std::vector<Case> cases = {
      {"nothing selected", std::nullopt, 1, "abc", false},
      {"first up", 0, -1, "abc", false},
      {"first down", 0, 1, "bac", true},
      {"last down", 2, 1, "abc", false},
      {"last up", 2, -1, "acb", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergeOrderModel model(files("abc"));
    if (c.selected) model.setSelected(files("abc")[*c.selected]);
    int changes = 0;
    // Set after the selection, so that only the move is counted.
    model.setOnChange([&] { ++changes; });
    model.moveSelected(c.step);
    EXPECT_EQ(model.urls(), files(c.expected));
    EXPECT_EQ(changes, c.notified ? 1 : 0);
    if (c.selected) {
      EXPECT_EQ(model.selected(), files("abc")[*c.selected]);
    }
  }
}

TEST(MergeOrderModelTest, TheSelectionIsTheFileAndNotifiesOnlyWhenItChanges) {
  MergeOrderModel model(files("abc"));
  int changes = 0;
  model.setOnChange([&] { ++changes; });
  EXPECT_EQ(model.selectedRow(), std::nullopt);
  model.setSelected(files("abc")[1]);
  // An equal FileURL built anew: the comparison is by value, so this call must not notify.
  model.setSelected(files("abc")[1]);
  EXPECT_EQ(changes, 1);
  // Takes b from row 1 to row 0. The selected row follows without another call to setSelected.
  model.move({1}, 0);
  EXPECT_EQ(model.selectedRow(), 0u);
  model.setSelected(FileURL::path("/elsewhere.mp4"));  // not in the list: no row
  EXPECT_EQ(model.selectedRow(), std::nullopt);
}

}  // namespace
}  // namespace palvex
