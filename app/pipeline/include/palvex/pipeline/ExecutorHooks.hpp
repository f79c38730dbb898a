#pragma once

// What executors may ask of the application beyond their execution context:
// the user's script action behind an identifier, the new-file templates, the
// open-with applications, and adding a favourite folder. The application's
// environment fills every function when it builds the executors; each one is
// called on a request's thread.

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "palvex/core/catalogue/CustomAction.hpp"
#include "palvex/core/channel/NewFileTemplates.hpp"
#include "palvex/core/channel/OpenApps.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

struct ExecutorHooks {
  // The script action with this identifier as the user's list holds it now,
  // enabled or not; none when there is no such action. Does not block.
  std::function<std::optional<CustomAction>(const UUID&)> customAction;
  // Every new-file template in stored order, enabled and disabled alike, as
  // the list is now. Does not block.
  std::function<std::vector<NewFileTemplate>()> templates;
  // Adds the folder to the favourite locations; true only when the list grew
  // (false when its path already is a favourite). Blocks until the store has
  // answered, and answers false at once when `stop` is requested or the
  // application is shutting down.
  std::function<bool(const FileURL& folder, std::stop_token stop)> addFavorite;
  // The open-with applications record as it is now. Does not block.
  std::function<OpenApps()> openApps;
  // Shows the main window on the external tools page. Main thread only.
  std::function<void()> openTools;
};

}  // namespace palvex
