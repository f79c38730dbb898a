#pragma once

// The "files" family: the small built-in actions on the selection and on a
// folder's background, for the application's executor registry.
//
//   "file.copyPath", "background.copyPath"          CopyPathExecutor
//   "file.copyName"                                  CopyNameExecutor
//   "file.hash"                                      HashExecutor
//   "file.info"                                      FileInfoExecutor
//   "folder.calculateSize", "file.calculateTotalSize" SizeExecutor
//   "folder.copyTree"                                CopyTreeExecutor
//   "background.newFile"                             NewFileExecutor
//   "background.openFavorite"                        OpenFavoriteExecutor
//   "background.addToFavorites"                      AddToFavoritesExecutor

#include <memory>
#include <vector>

#include "palvex/executors/files/AddToFavoritesExecutor.hpp"
#include "palvex/executors/files/NewFileExecutor.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

// One executor per identifier above, in that order. `templates` and
// `bundledTemplateURL` serve the new-file executor, `addFavorite` the
// add-to-favourites executor; favourite locations are resolved through each
// request's context.
std::vector<std::shared_ptr<const ActionExecutor>> filesExecutors(
    NewFileExecutor::TemplatesHook templates, NewFileExecutor::BundledTemplateHook bundledTemplateURL,
    AddToFavoritesExecutor::AddHook addFavorite);

}  // namespace palvex
