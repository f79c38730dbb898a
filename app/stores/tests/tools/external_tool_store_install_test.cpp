// Installs through the tool store with the real tool manager: a release
// archive made by bsdtar at test time, served by the test HTTP server and
// named by an injected catalogue entry whose digest the test computes. The
// test plays the main thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/ExternalToolStore.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/Sha256.hpp"
#include "palvex/testing/ManualMainQueue.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using T = ExternalToolID;
using Activity = ExternalToolStore::Activity;
using palvex::testing::readFile;
using palvex::testing::TestHTTPServer;
using palvex::testing::writeFile;

// Runs whole installs against a local server and checks what the store reports, what lies under
// the tools root and what tools.json holds. The constructor packs the archive, a test routes it on
// the server, and makeStore() builds the store over a catalogue that points there. Results from
// the store's workers wait in main_ until the test runs that queue, which is why the tests wait
// with runUntil() and not by sleeping. makeStore() has to come before any use of store_, and a
// path without a route stands for a failing download.
class ExternalToolStoreInstallTest : public ::testing::Test {
 protected:
  ExternalToolStoreInstallTest() {
    // gifsicle 1.95 as a tar.gz holding "gifsicle-1.95/bin/gifsicle" and
    // 200000 bytes of padding, so that a download takes several blocks.
    const fs::path source = dir_.path() / "source" / "gifsicle-1.95";
    fs::create_directories(source / "bin");
    writeFile(source / "bin" / "gifsicle", "#!/bin/sh\necho 'LCDF Gifsicle 1.95'\n");
    // The archive carries the file mode along, so the execute permission has to be set before
    // packing.
    fs::permissions(source / "bin" / "gifsicle", fs::perms::owner_all);
    // Bytes that do not compress, from a fixed seed.
    std::mt19937 bytes(15);
    // Random bytes keep the archive at roughly this size. Plain zeros would shrink to almost
    // nothing, and the progress and cancel tests need a transfer with a middle.
    std::string padding(200000, '\0');
    for (char& byte : padding) byte = static_cast<char>(bytes() & 0xff);
    writeFile(source / "padding.bin", padding);
    const fs::path archive = dir_.path() / "gifsicle.tar.gz";
    ProcessRunner::Options tar;
    tar.executable = FileURL::path("/usr/bin/bsdtar");
    // With -C the entry names start at gifsicle-1.95, which is what executablePath in makeStore()
    // relies on.
    tar.arguments = {"-czf", archive.string(), "-C", (dir_.path() / "source").string(), "gifsicle-1.95"};
    tar.timeout = 60;
    const auto made = ProcessRunner::run(tar);
    // A non-fatal check, because gtest's ASSERT macros return from the function and cannot be used
    // in a constructor.
    EXPECT_TRUE(made.isSuccess()) << made.standardError;
    archive_ = readFile(archive);
  }

  // Drops the store while the queue, the server and the temporary folder it works with still
  // exist.
  void TearDown() override { store_.reset(); }

  // The store over a catalogue whose gifsicle downloads from `path` of the
  // server.
  ExternalToolStore& makeStore(const std::string& path, std::vector<ToolPayload> payloads = {}) {
    // A copy of the built-in catalogue in which just the gifsicle entry is changed. Its downloads
    // are replaced as a whole, so no real address remains for it.
    auto catalog = ExternalToolCatalog::all();
    for (auto& entry : catalog) {
      if (entry.id != T::gifsicle) continue;
      entry.payloads = payloads;
      ToolDownload download;
      download.architecture = ToolArchitecture::universal;
      download.version = "1.95";
      download.url = server_.url(path);
      // Computed from the archive just made, since bsdtar's output can differ from run to run and
      // a fixed digest would not match.
      download.sha256 = sha256Hex(archive_);
      download.kind = ToolArchiveKind::tarGz;
      download.executablePath = "gifsicle-1.95/bin/gifsicle";
      entry.downloads = {download};
    }
    ExternalToolManager::Options tools;
    tools.toolsRoot = FileURL::path(root().string(), true);
    tools.catalog = catalog;
    // This folder is not created here, so no copy of a tool is found in it and an executable in
    // the answer has to come from the install.
    tools.searchDirectories = {FileURL::path((dir_.path() / "bin").string(), true)};
    ExternalToolStore::Options options;
    options.libreOfficeLocator = [] { return false; };
    options.applicationsChanged = [] {};
    options.postToMain = main_.poster();
    options.scheduler = std::make_shared<ManualScheduler>();
    auto publisher = std::make_shared<ConfigurationPublisher>(std::make_shared<ManualScheduler>(), [] {});
    auto settings = std::make_shared<SettingsStore>(container_, publisher, std::make_shared<InMemoryLoginItem>());
    store_ = std::make_unique<ExternalToolStore>(container_, publisher, settings,
                                                 std::make_shared<ExternalToolManager>(tools), options);
    // Construction leads to one post from a worker. It is waited for and run here, so that it does
    // not mix with what a test observes later.
    EXPECT_TRUE(main_.awaitQueued(1));
    main_.runPending();
    return *store_;
  }

  static std::string sha256Hex(const std::string& bytes) {
    Sha256 hasher;
    hasher.update(std::string_view(bytes));
    return hasher.hexDigest();
  }

  fs::path root() const { return dir_.path() / "Tools"; }
  fs::path toolsFile() const { return dir_.path() / "Container" / "config" / "tools.json"; }

  // Members are initialized in this order and destroyed in reverse: dir_ comes first because
  // container_ is built from its path, and store_ last so that it goes before the things it uses.
  palvex::testing::TempDir dir_;
  FileURL container_ = FileURL::path((dir_.path() / "Container").string(), true);
  palvex::testing::ManualMainQueue main_;
  TestHTTPServer server_;
  std::string archive_;
  std::unique_ptr<ExternalToolStore> store_;
};

TEST_F(ExternalToolStoreInstallTest, AnInstallReportsProgressAndInstallAndWaitAnswersWithTheNewExecutable) {
  server_.route("/gifsicle.tar.gz", TestHTTPServer::Reply::ok(archive_));
  auto& store = makeStore("/gifsicle.tar.gz");
  std::vector<Activity> seen;
  auto observation = store.observe([&](const ExternalToolStore& value) {
    // Observers may be called without a change to this tool's activity, so equal neighbours are
    // folded into one entry.
    if (seen.empty() || seen.back() != value.activity(T::gifsicle)) seen.push_back(value.activity(T::gifsicle));
  });

  // The outer optional says whether the callback has run, the inner one whether it was given an
  // executable. A failed install is therefore still an answer.
  std::optional<std::optional<FileURL>> answer;
  store.installAndWait(T::gifsicle, [&](std::optional<FileURL> executable) { answer = executable; });
  ASSERT_TRUE(main_.runUntil([&] { return answer.has_value(); }));

  // The installed path is made of tool, version and executable name. The gifsicle-1.95/bin folders
  // of the archive do not appear in it.
  const fs::path executable = root() / "gifsicle" / "1.95" / "gifsicle";
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((*answer)->path(), executable.string());
  EXPECT_EQ(store.activity(T::gifsicle), Activity::idle());
  ASSERT_GE(seen.size(), 3u) << "installing from 0, some progress, then idle";
  EXPECT_EQ(seen.front(), Activity::installing(0.0));
  EXPECT_EQ(seen.back(), Activity::idle());
  // Looks at the entries between the first and the last. Writing i + 1 < size avoids size - 1,
  // which would wrap around for an empty list.
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    ASSERT_EQ(seen[i].kind(), Activity::Kind::installing);
    // A missing fraction counts as 0 and so fails too: once bytes have arrived, the progress has
    // to be known.
    EXPECT_GT(seen[i].progress().value_or(0), 0.0);
  }

  const InstalledTool expected{executable.string(), "1.95", ExternalToolSource::palvex, {}};
  EXPECT_EQ(store.installation(T::gifsicle), expected);
  // Read back from disk, to show that the record was saved as well as held in memory.
  InstalledTools stored;
  from_json(Json::parse(readFile(toolsFile())), stored);
  EXPECT_EQ(stored.tools.at(T::gifsicle), expected);
}

// A tool that needs a payload (as whisper needs its model) gets it with the
// same install, so it ends complete; an extra payload is left to the user.
TEST_F(ExternalToolStoreInstallTest, AnInstallAlsoFetchesTheRequiredPayloads) {
  server_.route("/gifsicle.tar.gz", TestHTTPServer::Reply::ok(archive_));
  server_.route("/needed.bin", TestHTTPServer::Reply::ok("needed"));
  auto& store = makeStore(
      "/gifsicle.tar.gz",
      {ToolPayload{"needed.bin", "1", server_.url("/needed.bin"), sha256Hex("needed"), 6, ToolPayloadKind::required},
       ToolPayload{"extra.bin", "1", server_.url("/extra.bin"), sha256Hex("extra"), 5, ToolPayloadKind::extra}});
  std::optional<std::optional<FileURL>> answer;
  store.installAndWait(T::gifsicle, [&](std::optional<FileURL> executable) { answer = executable; });
  ASSERT_TRUE(main_.runUntil([&] { return answer.has_value(); }));
  EXPECT_TRUE(answer->has_value());
  EXPECT_EQ(readFile(root() / "gifsicle/payloads/needed.bin"), "needed");
  ASSERT_TRUE(store.installation(T::gifsicle));
  EXPECT_TRUE(store.installation(T::gifsicle)->isComplete());
  EXPECT_EQ(store.activity(T::gifsicle), Activity::idle());
  // One request for the archive and one for needed.bin. The extra payload has no route, and a
  // request for it would raise the count to 3.
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(ExternalToolStoreInstallTest, AFailedDownloadBecomesTheToolsMessage) {
  auto& store = makeStore("/missing.tar.gz");  // the server answers 404
  std::optional<std::optional<FileURL>> answer;
  store.installAndWait(T::gifsicle, [&](std::optional<FileURL> executable) { answer = executable; });
  ASSERT_TRUE(main_.runUntil([&] { return answer.has_value(); }));
  // The callback ran but carries no executable: the outer optional is filled, the inner one is
  // empty.
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_EQ(store.activity(T::gifsicle), Activity::failed(ExternalToolError::downloadFailed(404).description()));
  EXPECT_FALSE(fs::exists(toolsFile())) << "nothing was found, so nothing changed";
}

TEST_F(ExternalToolStoreInstallTest, ACancelledDownloadEndsWithoutActivityOrMessage) {
  // The body stops after the first blocks until the client gives up.
  server_.route("/gifsicle.tar.gz", TestHTTPServer::Reply::ok(archive_).stallingAfter(100000));
  auto& store = makeStore("/gifsicle.tar.gz");
  store.install(T::gifsicle);
  // Waits for some progress, so that the cancel meets a running transfer. The server stalls after
  // 100000 bytes of an archive of about 200000, so the download cannot finish first.
  ASSERT_TRUE(main_.runUntil([&] { return store.activity(T::gifsicle).progress().value_or(0) > 0; }));

  store.cancelInstall(T::gifsicle);
  // The refresh is awaited too, since the checks below look at the installed tools as well as at
  // the activity.
  ASSERT_TRUE(main_.runUntil([&] { return !store.isInstalling(T::gifsicle) && !store.isRefreshing(); }));
  EXPECT_EQ(store.activity(T::gifsicle), Activity::idle());
  // An idle tool has no entry in the map, so the cancel leaves neither a message nor a leftover
  // entry.
  EXPECT_TRUE(store.activities().empty());
  EXPECT_FALSE(store.installation(T::gifsicle).has_value());
  EXPECT_FALSE(fs::exists(root() / "gifsicle" / "1.95"));
}

}  // namespace
}  // namespace palvex
