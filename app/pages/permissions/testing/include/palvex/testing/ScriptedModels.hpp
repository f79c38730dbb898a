#pragma once

// The extension state and the permission center over scripted answers, for
// the page tests: helper runs answer from `listings` (one listing per
// refresh, then empty) and `answers`, work runs at once and its results wait
// in `posted` until the test runs them.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/pages/permissions/PermissionCenter.hpp"

namespace palvex::testing {

struct ScriptedModels {
  static constexpr const char* ownPath = "/ext/libpalvex-nautilus.so";

  bool installed = false;
  // Whether the running Files has the installed module loaded.
  bool loaded = true;
  std::deque<std::string> listings;
  std::map<std::string, int> exitCodes;  // by the command's first argument
  NotificationAuthorization notifications = NotificationAuthorization::authorized;
  std::optional<std::vector<std::string>> settingsCommand;
  std::vector<std::vector<std::string>> launched;
  std::vector<std::string> terminated;
  int dialogsOpened = 0;
  std::vector<std::function<void()>> posted;
  // The extension state's clock: the toggle's wait and the polling.
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();

  std::shared_ptr<FilesExtensionStatus> extension;
  std::shared_ptr<PermissionCenter> permissions;

  ScriptedModels();
  void runPosted();
  // A listing line of the installed copy ('+') or a stale one ('-').
  static std::string line(char mark, const std::string& path);
};

}  // namespace palvex::testing
