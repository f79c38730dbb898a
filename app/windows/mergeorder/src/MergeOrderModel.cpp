/*
 * Reorders the files and keeps track of the selected one by searching for it whenever its row is
 * needed, so no stored row has to be corrected after a move.
 */
#include "palvex/windows/mergeorder/MergeOrderModel.hpp"

#include <algorithm>

#include "palvex/stores/ListMoves.hpp"

namespace palvex {

std::optional<std::size_t> MergeOrderModel::selectedRow() const {
  if (!selected_) return std::nullopt;
  // Among equal files the first one's row is returned.
  const auto found = std::find(urls_.begin(), urls_.end(), *selected_);
  if (found == urls_.end()) return std::nullopt;
  return static_cast<std::size_t>(found - urls_.begin());
}

void MergeOrderModel::setSelected(std::optional<FileURL> url) {
  if (url == selected_) return;
  selected_ = std::move(url);
  if (onChange_) onChange_();
}

void MergeOrderModel::move(const std::set<std::size_t>& offsets, std::size_t destination) {
  lists::move(urls_, offsets, destination);
  // Notifies even when the order came out unchanged.
  if (onChange_) onChange_();
}

void MergeOrderModel::moveSelected(int step) {
  const auto row = selectedRow();
  if (!row) return;
  // Signed, so that row 0 with step -1 gives -1 and fails the range check instead of wrapping to a
  // huge row.
  const auto target = static_cast<std::ptrdiff_t>(*row) + step;
  if (target < 0 || target >= static_cast<std::ptrdiff_t>(urls_.size())) return;
  std::swap(urls_[*row], urls_[static_cast<std::size_t>(target)]);
  if (onChange_) onChange_();
}

}  // namespace palvex
