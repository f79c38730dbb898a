#pragma once

// A per-test home with the container's folders, a session bus of the test's
// own, the module's log on stderr, and small helpers to write the
// application's documents.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "ModuleHarness.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/testing/PrivateSessionBus.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::extension_testing {

class ExtensionTest : public ::testing::Test {
 protected:
  ExtensionTest() { palvex::testing::usePrivateSessionBus(); }

  palvex::testing::ScopedHome home;
  palvex::testing::ScopedEnv logToStderr{"PALVEX_LOG_STDERR", "1"};
  palvex::testing::ScopedEnv logLevel{"PALVEX_LOG_LEVEL", "info"};
  StderrCapture log;

  std::filesystem::path container() const { return AppGroup::containerURL().path(); }
  std::filesystem::path configFolder() const { return container() / "config"; }
  std::filesystem::path requestsFolder() const { return container() / "requests"; }

  // Writes a document into "config" the way the application does: whole, by rename.
  void writeDocument(const std::string& name, const std::string& bytes) const;
  void writeDocument(const std::string& name, const Json& json) const { writeDocument(name, dumpPretty(json)); }

  // The names in a folder (none when it does not exist).
  static std::set<std::string> entries(const std::filesystem::path& folder);
};

}  // namespace palvex::extension_testing
