#pragma once

// Reordering as list views do it when rows are dragged.

#include <cstddef>
#include <set>
#include <vector>

namespace palvex::lists {

// Takes the elements at `offsets` out, keeping their relative order, and
// inserts them before the element that stood at `destination` before the
// move (at the end when `destination` is the list's size or more). Offsets
// past the end are ignored.
template <typename T>
void move(std::vector<T>& list, const std::set<std::size_t>& offsets, std::size_t destination) {
  if (destination > list.size()) destination = list.size();
  std::vector<T> moved;
  std::vector<T> rest;
  std::size_t before = 0;
  for (std::size_t index = 0; index < list.size(); ++index) {
    if (offsets.contains(index)) {
      moved.push_back(std::move(list[index]));
      if (index < destination) ++before;
    } else {
      rest.push_back(std::move(list[index]));
    }
  }
  const auto at = rest.begin() + static_cast<std::ptrdiff_t>(destination - before);
  rest.insert(at, std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
  list = std::move(rest);
}

}  // namespace palvex::lists
