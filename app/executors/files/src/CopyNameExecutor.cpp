/*
 * Supplies only the line for each input and the notice key; copyLines checks the selection, joins
 * the lines and writes them.
 */
#include "palvex/executors/files/CopyNameExecutor.hpp"

#include "ClipboardText.hpp"

namespace palvex {

ActionOutcome CopyNameExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                        std::stop_token) const {
  return files::copyLines(request, context, "feedback.copiedName",
                          [](const FileURL& url) { return url.lastPathComponent(); });
}

}  // namespace palvex
