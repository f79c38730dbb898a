#include "palvex/shell/InterruptedNotice.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <exception>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/Date.hpp"

namespace palvex {

namespace {

// The destination folder of a transfer request, when the request names it.
std::optional<FileURL> transferDestination(const ActionRequest& request, const LocationResolver& resolveLocation) {
  if (request.actionID != ActionID("file.moveTo") && request.actionID != ActionID("file.copyTo")) return std::nullopt;
  const UUID* location = request.parameter ? request.parameter->asLocation() : nullptr;
  if (!location || !resolveLocation) return std::nullopt;
  try {
    return resolveLocation(*location);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// When the item at `path` came into being, if the file system keeps it.
std::optional<Date> birthTime(const std::string& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) != 0) return std::nullopt;
  if ((status.stx_mask & STATX_BTIME) == 0) return std::nullopt;
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(status.stx_btime.tv_sec) +
                                                         std::chrono::nanoseconds(status.stx_btime.tv_nsec)));
}

// Whether one of the request's items lies in `folder` by the request's
// doing: an item there that came into being after the request was made (a
// copy, or a move across drives, makes new items), or, for a move, one that
// is there and gone from its source (a move within a drive renames it). An
// item of the same name that the user had there before is neither.
bool anyItemPlaced(const ActionRequest& request, const FileURL& folder) {
  const bool moves = request.actionID == ActionID("file.moveTo");
  for (const FileURL& item : request.inputURLs()) {
    const std::string name = item.lastPathComponent();
    if (name.empty()) continue;
    const std::string placed = folder.appending(name).path();
    struct stat status {};
    // A link placed there counts: lstat, never following it.
    if (::lstat(placed.c_str(), &status) != 0) continue;
    if (moves && ::lstat(item.path().c_str(), &status) != 0 && errno == ENOENT) return true;
    // A request carries its time to the second: only an item born once that
    // second has passed is surely younger than the request.
    const auto born = birthTime(placed);
    if (!born || *born >= request.createdAt + std::chrono::seconds(1)) return true;
  }
  return false;
}

}  // namespace

ActionFeedback interruptedNotice(const ActionRequest& request, const std::string& actionName,
                                 const LocationResolver& resolveLocation) {
  const auto destination = transferDestination(request, resolveLocation);
  if (destination && anyItemPlaced(request, *destination)) {
    return ActionFeedback::error(
        L10n::format("feedback.interruptedPartly %@ %@", actionName, destination->lastPathComponent()));
  }
  return ActionFeedback::error(L10n::format("feedback.interrupted %@", actionName));
}

}  // namespace palvex
