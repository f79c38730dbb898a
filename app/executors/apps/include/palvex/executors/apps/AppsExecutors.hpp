#pragma once

// The "apps" family, for the application's executor registry:
//   "file.openWith"                 OpenWithExecutor
//   "open.terminal", "open.editor",
//   "open.app"                      OpenAppExecutor (one each, same lookup)
//   "extensions.screenshot"         ScreenshotExecutor
//   "image.editWithGlimlet"         EditWithGlimletExecutor
//   "archive.openWithFendra"        OpenWithBundletExecutor
//   "archive.joinWithFendra"        JoinWithBundletExecutor
//   "app.protectWithLockwell"       ProtectWithLockwellExecutor
//   "app.showPackageContents"       ShowPackageContentsExecutor

#include <memory>
#include <vector>

#include "palvex/executors/apps/OpenAppExecutor.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/CompanionAppRegistry.hpp"

namespace palvex {

// `companions`: the application's companion registry; `openApps`: the
// open-with entries as the store holds them when a request runs.
std::vector<std::shared_ptr<const ActionExecutor>> appsExecutors(const CompanionAppRegistry& companions,
                                                                 OpenAppExecutor::AppsLookup openApps);

}  // namespace palvex
