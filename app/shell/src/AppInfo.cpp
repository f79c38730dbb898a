/*
 * Answers with the version compiled in as PALVEX_VERSION, or "0" when there is none.
 */
#include "palvex/shell/AppInfo.hpp"

namespace palvex::AppInfo {

std::string shortVersion() {
#ifdef PALVEX_VERSION
  const std::string version = PALVEX_VERSION;
  return version.empty() ? "0" : version;
#else
  return "0";
#endif
}

}  // namespace palvex::AppInfo
