/*
 * Builds the executors for batch renaming, copying, moving, trashing and symlinking, each created
 * under its own key string. One class can serve several keys: BatchRenameExecutor appears three
 * times, twice in smart mode, and TransferExecutor twice, told apart by the copy or move kind.
 */
#include "palvex/executors/transfer/TransferExecutors.hpp"

#include "palvex/executors/transfer/BatchRenameExecutor.hpp"
#include "palvex/executors/transfer/SymlinkExecutor.hpp"
#include "palvex/executors/transfer/TransferExecutor.hpp"
#include "palvex/executors/transfer/TrashExecutor.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> transferExecutors() {
  return {
      std::make_shared<BatchRenameExecutor>("rename.batch", RenameMode::replace),
      std::make_shared<BatchRenameExecutor>("rename.smartBatch", RenameMode::smart),
      std::make_shared<BatchRenameExecutor>("rename.smart", RenameMode::smart),
      std::make_shared<TransferExecutor>("file.copyTo", FileOperations::Kind::copy),
      std::make_shared<TransferExecutor>("file.moveTo", FileOperations::Kind::move),
      std::make_shared<TrashExecutor>("file.trash"),
      std::make_shared<SymlinkExecutor>("folder.createSymlink"),
  };
}

}  // namespace palvex
