/*
 * Opens the "Contents" folder of the first input through the workspace, once it is known to be a
 * folder.
 */
#include "palvex/executors/apps/ShowPackageContentsExecutor.hpp"

#include <sys/stat.h>

#include "palvex/pipeline/ExecutionError.hpp"

namespace palvex {

ActionOutcome ShowPackageContentsExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                                   std::stop_token) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const FileURL contents = inputs.front().appending("Contents", true);
  struct stat info;
  // info is read only after stat succeeded. stat follows symbolic links, so a link to a folder
  // passes, while a missing path fails like a plain file.
  if (::stat(contents.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw ExecutionError::notADirectory(contents);
  }
  context.workspace->open(contents);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {inputs.front()};
  return outcome;
}

}  // namespace palvex
