#pragma once

// An application environment over a temporary home and container for the
// menu editor's tests: a hand-run main queue, a hand-moved clock, no
// companion unless asked for, and an application catalogue that finds no
// application unless the test asks for the desktop's own lookups.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "palvex/extension/ApplicationCatalog.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/shell/AppEnvironment.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/testing/ManualMainQueue.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::testing {

struct EditorFixtureOptions {
  // The archive companion is installed, with its extension on or off.
  std::optional<bool> bundletExtensionEnabled;
  // Applications through GIO (the XDG folders of the test) instead of none.
  bool desktopApplications = false;
  // The container the file-manager module reads (under the test's home)
  // instead of a scratch folder.
  bool sharedContainer = false;
  // Documents written into "config" before the environment starts.
  std::map<std::string, std::string> documents;
};

class EditorFixture {
 public:
  explicit EditorFixture(EditorFixtureOptions options = {});
  ~EditorFixture();

  AppEnvironment& environment() { return *environment_; }
  const std::shared_ptr<ManualScheduler>& clock() const { return clock_; }
  ManualMainQueue& mainQueue() { return main_; }
  std::filesystem::path containerPath() const;
  std::filesystem::path configFile(const std::string& name) const { return containerPath() / "config" / name; }
  std::string document(const std::string& name) const { return readFile(configFile(name)); }
  Json documentJSON(const std::string& name) const;

 private:
  ScopedHome home_;
  bool sharedContainer_ = false;
  TempDir scratch_;
  ManualMainQueue main_;
  std::shared_ptr<ManualScheduler> clock_ = std::make_shared<ManualScheduler>();
  std::unique_ptr<ApplicationCatalog> catalog_;
  std::unique_ptr<AppEnvironment> environment_;
};

// The enabled action identifiers of a group in the stored document.
std::vector<std::string> storedEnabled(const Json& configuration, const std::string& sceneKey,
                                       const std::string& group);

}  // namespace palvex::testing
