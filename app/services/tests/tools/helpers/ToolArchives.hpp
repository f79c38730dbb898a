#pragma once

// Release archives made at test time with bsdtar, and the fixture whose test
// server serves them to a manager.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/services/tools/ExternalToolDescriptor.hpp"
#include "palvex/services/tools/ExternalToolError.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex::testing {

// Runs bsdtar with the arguments; throws std::runtime_error with its
// standard error when it fails.
void runBsdtar(const std::vector<std::string>& arguments);

// Packs the named entries of `folder` (relative names, stored as given, ".."
// and absolute ones too) into `archive` in the format of `kind`; returns the
// archive's bytes.
std::string packArchive(const std::filesystem::path& folder, const std::vector<std::string>& entries,
                        const std::filesystem::path& archive, ToolArchiveKind kind);

// The lower-case hex SHA-256 of the bytes.
std::string sha256Hex(std::string_view bytes);

// A shell script at `path` (parents created) with the given mode.
void writeScript(const std::filesystem::path& path, const std::string& body,
                 std::filesystem::perms mode = std::filesystem::perms(0755));

// A private folder and a test server to serve release archives from. The
// managers it makes install into `toolsRoot` (payload models into
// `modelsRoot` when one is given), search no folder of the system and take
// this machine for x86_64.
class ToolServerTest : public ::testing::Test {
 protected:
  std::filesystem::path root() const { return dir_ / "Tools"; }

  ExternalToolManager manager(ExternalToolDescriptor descriptor, const std::filesystem::path& toolsRoot,
                              const std::optional<std::filesystem::path>& modelsRoot = std::nullopt) const;

  TempDir dir_;
  TestHTTPServer server_;
};

}  // namespace palvex::testing

// The names the install tests use unqualified: `using namespace tooltest;`.
namespace palvex::tooltest {

namespace fs = std::filesystem;
using T = ExternalToolID;
using Kind = ExternalToolError::Kind;
using testing::namesIn;
using testing::packArchive;
using testing::readFile;
using testing::runBsdtar;
using testing::sha256Hex;
using testing::TestHTTPServer;
using testing::writeFile;
using testing::writeScript;

}  // namespace palvex::tooltest
