/*
 * Gives copyLines each input's path just as path() returns it, with no quoting or escaping added
 * for a shell.
 */
#include "palvex/executors/files/CopyPathExecutor.hpp"

#include "ClipboardText.hpp"

namespace palvex {

ActionOutcome CopyPathExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                        std::stop_token) const {
  return files::copyLines(request, context, "feedback.copiedPath", [](const FileURL& url) { return url.path(); });
}

}  // namespace palvex
