#pragma once

// "archive.info": lists the first archive of the request and shows the
// numbers of files and folders, the unpacked size and up to 20 names of its
// top level in the result panel. Writes nothing and shows no notice.

#include <cstdint>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class ArchiveInfoExecutor final : public ActionExecutor {
 public:
  // Seconds the listing may take.
  static constexpr double listingTimeout = 120;
  // Top-level names shown before the "more" line.
  static constexpr std::int64_t shownNames = 20;

  ActionID actionID() const override { return ActionID("archive.info"); }
  int maxConcurrency() const override { return 1; }
  bool readsTools() const override { return true; }

  // Throws ExecutionError::noInput() without an input and
  // ExecutionError::archiveFailed when the archive cannot be listed (no
  // panel then). A 7z whose names are encrypted is listed through 7-Zip with
  // the password asked as extraction asks it (ExtractExecutor::nextPassword,
  // whose errors pass through).
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;
};

}  // namespace palvex
