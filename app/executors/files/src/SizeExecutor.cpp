/*
 * Adds up the bytes and items of all inputs, walking folders with DirectorySizer and counting
 * other inputs directly. Both ways share one set of seen files, so a hard-linked file counts once
 * for the whole request. The total goes to the result panel, if there is one, and into the
 * outcome's warnings.
 */
#include "palvex/executors/files/SizeExecutor.hpp"

#include <sys/stat.h>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/files/DirectorySizer.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex {

ActionOutcome SizeExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                    std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();

  std::int64_t bytes = 0;
  std::int64_t items = 0;
  DirectorySizer::SeenFiles seen;
  for (const FileURL& input : inputs) {
    checkCancellation(stop);
    struct stat info;
    // lstat does not follow links: a symbolic link to a folder adds its own size and is not
    // walked.
    if (::lstat(input.path().c_str(), &info) != 0) {
      items += 1;  // unreadable: no size, still one item
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      const DirectorySizer::Size size = DirectorySizer::size(input.path(), seen, stop);
      bytes += size.bytes;
      items += size.items;
      continue;
    }
    // Device and inode together identify a file. Two inputs linked to one 100-byte file give 100
    // bytes and 1 item.
    if (S_ISREG(info.st_mode) && info.st_nlink > 1 && !seen.emplace(info.st_dev, info.st_ino).second) continue;
    bytes += static_cast<std::int64_t>(info.st_size);
    items += 1;
  }

  const std::string sizeText = ToolNote::formatByteCount(bytes);
  const std::string title = inputs.size() == 1
                                ? inputs.front().lastPathComponent()
                                : L10n::format("size.selection.title %lld", static_cast<std::int64_t>(inputs.size()));
  if (context.panels) {
    context.panels->presentResult(title, {L10n::format("size.result %@ %lld", sizeText, items)}, sizeText, std::nullopt,
                                  stop);
  }

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = inputs;
  outcome.result.warnings = {sizeText};
  return outcome;
}

}  // namespace palvex
