#pragma once

// The "transfer" family, for the application's executor registry:
//   "rename.batch"          BatchRenameExecutor, mode replace
//   "rename.smartBatch"     BatchRenameExecutor, mode smart
//   "rename.smart"          BatchRenameExecutor, mode smart
//   "file.copyTo"           TransferExecutor, copy
//   "file.moveTo"           TransferExecutor, move
//   "file.trash"            TrashExecutor
//   "folder.createSymlink"  SymlinkExecutor

#include <memory>
#include <vector>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

// The family needs nothing beyond each request's context.
std::vector<std::shared_ptr<const ActionExecutor>> transferExecutors();

}  // namespace palvex
