/*
 * Builds the list of file executors and is the place where action identifiers are bound to
 * classes. One class can serve several identifiers, as CopyPathExecutor and SizeExecutor do: each
 * gets its own instance, which knows its action only from the text given here, so a mistyped
 * identifier still compiles.
 */
#include "palvex/executors/files/FilesExecutors.hpp"

#include "palvex/executors/files/CopyNameExecutor.hpp"
#include "palvex/executors/files/CopyPathExecutor.hpp"
#include "palvex/executors/files/CopyTreeExecutor.hpp"
#include "palvex/executors/files/FileInfoExecutor.hpp"
#include "palvex/executors/files/HashExecutor.hpp"
#include "palvex/executors/files/OpenFavoriteExecutor.hpp"
#include "palvex/executors/files/SizeExecutor.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> filesExecutors(
    NewFileExecutor::TemplatesHook templates, NewFileExecutor::BundledTemplateHook bundledTemplateURL,
    AddToFavoritesExecutor::AddHook addFavorite) {
  // Each hook is moved into the one executor that uses it; a second executor needing the same hook
  // must get a copy made before that move.
  return {
      std::make_shared<CopyPathExecutor>("file.copyPath"),
      std::make_shared<CopyPathExecutor>("background.copyPath"),
      std::make_shared<CopyNameExecutor>("file.copyName"),
      std::make_shared<HashExecutor>("file.hash"),
      std::make_shared<FileInfoExecutor>("file.info"),
      std::make_shared<SizeExecutor>("folder.calculateSize"),
      std::make_shared<SizeExecutor>("file.calculateTotalSize"),
      std::make_shared<CopyTreeExecutor>("folder.copyTree"),
      std::make_shared<NewFileExecutor>("background.newFile", std::move(templates), std::move(bundledTemplateURL)),
      std::make_shared<OpenFavoriteExecutor>("background.openFavorite"),
      std::make_shared<AddToFavoritesExecutor>("background.addToFavorites", std::move(addFavorite)),
  };
}

}  // namespace palvex
