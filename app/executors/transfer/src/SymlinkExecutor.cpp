#include "palvex/executors/transfer/SymlinkExecutor.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/UniqueName.hpp"

namespace palvex {

ActionOutcome SymlinkExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                       std::stop_token) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const FileURL& item = inputs.front();

  // No extension: the number goes after the whole name ("a.txt link 2").
  const std::string name = item.lastPathComponent() + " " + L10n::string("symlink.suffix");
  const FileURL link = UniqueName::available(item.deletingLastPathComponent(), name, "");
  // symlink() refuses a name that is taken (EEXIST), so an entry that
  // appeared under this name since it was found free is never replaced.
  if (::symlink(item.path().c_str(), link.path().c_str()) != 0) {
    throw ExecutionError::createFailed(link, std::error_code(errno, std::generic_category()).message());
  }
  context.workspace->revealInFinder({link});

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {item};
  outcome.result.outputURLs = {link};
  outcome.feedback = ActionFeedback::success("feedback.symlinkCreated", 1);
  return outcome;
}

}  // namespace palvex
