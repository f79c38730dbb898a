#pragma once

// What the start says of a request that a run which ended never finished: the
// request is not run again, and its notice names the action. A Move To or
// Copy To cut short may have placed part of its items already (a folder
// moved whole, the rest of the selection still at its source): when one of
// the request's items is found under its own name in the destination folder
// and was put there by the request (it came into being after the second the
// request was made in, or, for a move, it is gone from its source; where the file
// system keeps no birth time, being there is enough), the notice says that
// some items may already be there and names that folder. The user's own
// item of the same name that was there before is no sign. The destination is known for a favourite location only; a
// folder the user chose in a dialog was never written into the request.

#include <functional>
#include <optional>
#include <string>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/pipeline/ActionOutcome.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

// Where a favourite location's folder is now; none when it is gone.
using LocationResolver = std::function<std::optional<FileURL>(const UUID&)>;

// The error notice for the interrupted `request` whose action is called
// `actionName`: "feedback.interrupted %@", or for a transfer that left items
// in its destination "feedback.interruptedPartly %@ %@" with the
// destination folder's name. Reads the disk (a few stats per item); any
// thread. Never throws for what it finds on the disk.
ActionFeedback interruptedNotice(const ActionRequest& request, const std::string& actionName,
                                 const LocationResolver& resolveLocation);

}  // namespace palvex
