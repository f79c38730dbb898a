#pragma once

// The files of a merge in the order they will be joined, and the one
// selected file. The selection is held as the file, not its row, so it
// follows the file when rows move. Files are neither added nor removed.
//
// Changing the order or the selection notifies the change callback; setting
// an equal selection does not. Main thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "palvex/support/FileURL.hpp"

namespace palvex {

class MergeOrderModel final {
 public:
  explicit MergeOrderModel(std::vector<FileURL> urls) : urls_(std::move(urls)) {}

  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  const std::vector<FileURL>& urls() const { return urls_; }
  const std::optional<FileURL>& selected() const { return selected_; }
  // The row of the selected file, if any.
  std::optional<std::size_t> selectedRow() const;
  void setSelected(std::optional<FileURL> url);

  // A list drag: the rows at `offsets` go, in their order, before the row
  // that stood at `destination` (the end for the row count or more).
  void move(const std::set<std::size_t>& offsets, std::size_t destination);
  // Swaps the selected file with the one `step` rows away; nothing happens
  // without a selection or when that row lies outside the list.
  void moveSelected(int step);

 private:
  std::vector<FileURL> urls_;
  std::optional<FileURL> selected_;
  std::function<void()> onChange_;
};

}  // namespace palvex
