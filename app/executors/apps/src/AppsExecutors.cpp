/*
 * Builds one executor per action of the family, each given the identifier it answers to. The three
 * open actions share a class and a lookup and differ by identifier alone; the companion hand-offs
 * all receive the same registry argument.
 */
#include "palvex/executors/apps/AppsExecutors.hpp"

#include "palvex/executors/apps/EditWithGlimletExecutor.hpp"
#include "palvex/executors/apps/JoinWithBundletExecutor.hpp"
#include "palvex/executors/apps/OpenWithBundletExecutor.hpp"
#include "palvex/executors/apps/OpenWithExecutor.hpp"
#include "palvex/executors/apps/ProtectWithLockwellExecutor.hpp"
#include "palvex/executors/apps/ScreenshotExecutor.hpp"
#include "palvex/executors/apps/ShowPackageContentsExecutor.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> appsExecutors(const CompanionAppRegistry& companions,
                                                                 OpenAppExecutor::AppsLookup openApps) {
  // openApps is passed as a copy to each of the three: moving it into one would leave a moved-from
  // std::function, possibly empty, for the others, and OpenAppExecutor takes an empty lookup as
  // having no entries.
  return {
      std::make_shared<OpenWithExecutor>("file.openWith"),
      std::make_shared<OpenAppExecutor>("open.terminal", openApps),
      std::make_shared<OpenAppExecutor>("open.editor", openApps),
      std::make_shared<OpenAppExecutor>("open.app", openApps),
      std::make_shared<ScreenshotExecutor>("extensions.screenshot", companions),
      std::make_shared<EditWithGlimletExecutor>("image.editWithGlimlet", companions),
      std::make_shared<OpenWithBundletExecutor>("archive.openWithFendra", companions),
      std::make_shared<JoinWithBundletExecutor>("archive.joinWithFendra", companions),
      std::make_shared<ProtectWithLockwellExecutor>("app.protectWithLockwell", companions),
      std::make_shared<ShowPackageContentsExecutor>("app.showPackageContents"),
  };
}

}  // namespace palvex
