// Payload files fetched on their own into a tool's payload folder, from the
// test server, with digests computed here.

#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>

#include "helpers/ToolArchives.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using T = ExternalToolID;
using palvex::testing::namesIn;
using palvex::testing::readFile;
using palvex::testing::sha256Hex;
using palvex::testing::TestHTTPServer;
using palvex::testing::writeFile;

constexpr const char* kModel = "ggml-base.bin";

class ToolPayloadTest : public ::testing::Test {
 protected:
  fs::path root() const { return dir_ / "Tools"; }
  fs::path payload() const { return root() / "whisper/payloads" / kModel; }

  // whisper with its model at `path` on the test server.
  ExternalToolManager manager(const std::string& path, const std::string& digest) const {
    ExternalToolDescriptor whisper = ExternalToolCatalog::descriptor(T::whisper);
    whisper.payloads = {ToolPayload{kModel, "base", server_.url(path), digest, 147951465, ToolPayloadKind::required}};
    return manager(std::move(whisper));
  }
  ExternalToolManager manager(ExternalToolDescriptor descriptor) const {
    ExternalToolManager::Options options;
    options.toolsRoot = FileURL::path(root().string(), true);
    options.catalog = {std::move(descriptor)};
    options.searchDirectories = {};
    return ExternalToolManager(options);
  }

  std::string serve(const std::string& body) {
    const std::string path = "/model" + std::to_string(routes_++);
    server_.route(path, TestHTTPServer::Reply::ok(body));
    return path;
  }

  palvex::testing::TempDir dir_;
  TestHTTPServer server_;
  int routes_ = 0;
};

TEST_F(ToolPayloadTest, InstallsThenReplacesTheFileInOneStep) {
  const std::string first = std::string(100000, 'a');
  const auto firstTools = manager(serve(first), sha256Hex(first));
  EXPECT_EQ(firstTools.missingPayloads(T::whisper), std::vector<std::string>{kModel});

  LogCapture log;
  std::vector<double> reports;
  firstTools.installPayload(T::whisper, kModel, [&](double f) { reports.push_back(f); });
  EXPECT_EQ(readFile(payload()), first);
  EXPECT_EQ(reports, (std::vector<double>{65536.0 / 100000, 1.0, 1.0}));
  EXPECT_TRUE(firstTools.missingPayloads(T::whisper).empty());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Installed payload ggml-base.bin for whisper"});

  // A second name for the old file: the new one is renamed over it, so the
  // old file is never written into, and the folder is never without one.
  fs::create_hard_link(payload(), dir_ / "old");
  const std::string second = "new model";
  manager(serve(second), sha256Hex(second)).installPayload(T::whisper, kModel);
  EXPECT_EQ(readFile(payload()), second);
  EXPECT_EQ(readFile(dir_ / "old"), first);
  EXPECT_EQ(namesIn(payload().parent_path()), std::set<std::string>{kModel});
}

// Whatever goes wrong, the old file stays as it was and no hidden download
// is left beside it.
TEST_F(ToolPayloadTest, FailuresKeepTheOldFile) {
  fs::create_directories(payload().parent_path());
  writeFile(payload(), "old model");
  const std::string body = "new model";
  server_.route("/gone", TestHTTPServer::Reply::withStatus(404));
  const std::string path = serve(body);

  struct Case {
    const char* name;
    ExternalToolManager tools;
    std::string payloadName;
    ExternalToolError error;
  };
  // A payload nobody has pinned yet: known by name and size, not fetched.
  ExternalToolDescriptor unpinned = ExternalToolCatalog::descriptor(T::whisper);
  unpinned.payloads = {ToolPayload{kModel, "base", std::nullopt, std::nullopt, 147951465, ToolPayloadKind::required}};
  const Case cases[] = {
      {"wrong digest", manager(path, sha256Hex("other")), kModel, ExternalToolError::checksumMismatch()},
      {"not found", manager("/gone", sha256Hex(body)), kModel, ExternalToolError::downloadFailed(404)},
      {"name in another case", manager(path, sha256Hex(body)), "GGML-base.bin",
       ExternalToolError::noDownload(T::whisper)},
      {"no verified address", manager(unpinned), kModel, ExternalToolError::noDownload(T::whisper)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    try {
      c.tools.installPayload(T::whisper, c.payloadName);
      ADD_FAILURE() << "installed";
    } catch (const ExternalToolFailure& failure) {
      EXPECT_EQ(failure.error(), c.error);
    }
    EXPECT_EQ(readFile(payload()), "old model");
    EXPECT_EQ(namesIn(payload().parent_path()), std::set<std::string>{kModel});
    std::vector<LogRecord> expected;
    if (c.error == ExternalToolError::checksumMismatch())
      expected.push_back({LogCategory::app, 3, "Checksum mismatch for payload ggml-base.bin of whisper"});
    EXPECT_EQ(log.records(), expected);
  }

  // Stopped after the first block: cancelled, and still the old file.
  const std::string large(200000, 'b');
  std::stop_source stop;
  EXPECT_THROW(manager(serve(large), sha256Hex(large))
                   .installPayload(
                       T::whisper, kModel, [&](double) { stop.request_stop(); }, stop.get_token()),
               CancellationError);
  EXPECT_EQ(readFile(payload()), "old model");
  EXPECT_EQ(namesIn(payload().parent_path()), std::set<std::string>{kModel});
}

TEST_F(ToolPayloadTest, AFailedFirstDownloadLeavesNoFolders) {
  server_.route("/gone", TestHTTPServer::Reply::withStatus(404));
  EXPECT_THROW(manager("/gone", sha256Hex("x")).installPayload(T::whisper, kModel), ExternalToolFailure);
  EXPECT_TRUE(namesIn(root()).empty());
}

}  // namespace
}  // namespace palvex
