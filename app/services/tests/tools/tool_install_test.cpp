// Installing tools from release archives: archives made by bsdtar at test
// time, served by the test server, named by a catalogue entry made here.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <stop_token>
#include <thread>

#include "helpers/ToolArchives.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex {
namespace {

using namespace tooltest;

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

class ToolInstallTest : public palvex::testing::ToolServerTest {
 protected:
  // A release as projects ship them: the program in a subfolder, stored
  // without execute permission, and a model folder to install beside it.
  fs::path releaseTree(const std::string& name, const std::string& output) const {
    const fs::path tree = dir_ / "trees" / name;
    writeScript(tree / "pkg/bin/ffmpeg", "echo '" + output + "'", fs::perms(0644));
    fs::create_directories(tree / "pkg/models");
    writeFile(tree / "pkg/models/m.bin", "model " + output);
    return tree;
  }

  std::string archive(const fs::path& tree, ToolArchiveKind kind) const {
    const fs::path file = dir_ / "archives" / (tree.filename().string() + "." + std::string(rawValue(kind)));
    fs::create_directories(file.parent_path());
    return packArchive(tree, {"pkg"}, file, kind);
  }

  // ffmpeg with one universal download at `path` on the test server.
  ExternalToolDescriptor entry(const std::string& path, const std::string& digest,
                               ToolArchiveKind kind = ToolArchiveKind::tarGz, const std::string& version = "1.0",
                               std::vector<std::string> payloadPaths = {"pkg/models"}) const {
    ExternalToolDescriptor descriptor = ExternalToolCatalog::descriptor(T::ffmpeg);
    descriptor.downloads = {ToolDownload{ToolArchitecture::universal, version, server_.url(path), digest, kind,
                                         "pkg/bin/ffmpeg", std::move(payloadPaths), std::nullopt}};
    return descriptor;
  }

  using ToolServerTest::manager;
  ExternalToolManager manager(ExternalToolDescriptor descriptor) const {
    return manager(std::move(descriptor), root());
  }

  // Serves a release whose program prints `output` and installs it.
  InstalledTool installRelease(const std::string& output, const std::string& version) {
    const std::string path = "/release" + std::to_string(releases_++);
    const std::string bytes = archive(releaseTree(path.substr(1), output), ToolArchiveKind::tarGz);
    server_.route(path, TestHTTPServer::Reply::ok(bytes));
    return manager(entry(path, sha256Hex(bytes), ToolArchiveKind::tarGz, version)).install(T::ffmpeg);
  }

  int releases_ = 0;
};

TEST_F(ToolInstallTest, InstallsEachArchiveKindIntoAVersionFolderWithItsReceipt) {
  const ToolArchiveKind kinds[] = {ToolArchiveKind::tarGz, ToolArchiveKind::tarBz2, ToolArchiveKind::tarXz,
                                   ToolArchiveKind::zip};
  for (const ToolArchiveKind kind : kinds) {
    SCOPED_TRACE(rawValue(kind));
    const std::string name(rawValue(kind));
    const std::string bytes = archive(releaseTree(name, "ffmpeg version 1.0 " + name), kind);
    server_.route("/" + name, TestHTTPServer::Reply::ok(bytes));
    // The catalogue's digest in upper case names the same bytes.
    std::string digest = sha256Hex(bytes);
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const fs::path toolsRoot = dir_ / ("root-" + name);
    const auto tools = manager(entry("/" + name, upper, kind), toolsRoot);

    LogCapture log;
    std::vector<double> reports;
    const InstalledTool installed = tools.install(T::ffmpeg, [&](double fraction) { reports.push_back(fraction); });

    const fs::path executable = toolsRoot / "ffmpeg/1.0/ffmpeg";
    EXPECT_EQ(installed, (InstalledTool{executable.string(), "1.0", ExternalToolSource::palvex, {}}));
    EXPECT_EQ(fs::status(executable).permissions(), fs::perms(0755));
    EXPECT_EQ(readFile(toolsRoot / "ffmpeg/1.0/models/m.bin"), "model ffmpeg version 1.0 " + name);
    EXPECT_EQ(namesIn(toolsRoot / "ffmpeg/1.0"), (std::set<std::string>{"ffmpeg", "models"}));
    // Nothing but the tool's folder: the scratch folder has gone.
    EXPECT_EQ(namesIn(toolsRoot), std::set<std::string>{"ffmpeg"});
    EXPECT_EQ(fs::status(toolsRoot).permissions(), fs::perms(0700));

    const auto receipt = tools.receipt(T::ffmpeg);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->version, "1.0");
    EXPECT_EQ(receipt->sha256, digest);
    EXPECT_EQ(receipt->executable, "1.0/ffmpeg");
    EXPECT_GT(receipt->installedAt, 788000000.0);  // after 2025

    EXPECT_EQ(tools.locate(T::ffmpeg), installed);
    EXPECT_EQ(tools.probeVersion(FileURL::path(executable.string()), {"-version"}), "1.0");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Installed tool ffmpeg 1.0"});
  }
}

// Reports per 64 KiB block only when the server sent a length; always 1.0 at
// the end.
TEST_F(ToolInstallTest, ReportsProgressPerBlockAndOnceAtTheEnd) {
  // An uncompressed tar in 64 KiB records is exactly one block long; bsdtar
  // finds out the compression itself, whatever the catalogue says.
  const fs::path tree = releaseTree("block", "ffmpeg version 1.0");
  const fs::path exact = dir_ / "exact.tar";
  runBsdtar({"-cf", exact.string(), "-b", "128", "-C", tree.string(), "pkg"});
  const std::string oneBlock = readFile(exact);
  ASSERT_EQ(oneBlock.size(), 65536u);

  writeFile(tree / "pkg/noise", randomBytes(200000, 1));
  const std::string large = archive(tree, ToolArchiveKind::tarGz);
  ASSERT_GT(large.size(), 3 * 65536u);
  ASSERT_LT(large.size(), 4 * 65536u);
  const double size = static_cast<double>(large.size());

  struct Case {
    const char* name;
    std::string body;
    bool sendLength;
    std::vector<double> reports;
  };
  const Case cases[] = {
      {"exactly one block", oneBlock, true, {1.0, 1.0}},
      {"no length", oneBlock, false, {1.0}},
      {"no length, several blocks", large, false, {1.0}},
      {"several blocks", large, true, {65536 / size, 131072 / size, 196608 / size, 1.0, 1.0}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/r" + std::to_string(round);
    TestHTTPServer::Reply reply = TestHTTPServer::Reply::ok(c.body);
    server_.route(path, c.sendLength ? reply : reply.withoutLength());
    const fs::path toolsRoot = dir_ / ("root" + std::to_string(round++));
    std::vector<double> reports;
    manager(entry(path, sha256Hex(c.body)), toolsRoot).install(T::ffmpeg, [&](double f) { reports.push_back(f); });
    EXPECT_EQ(reports, c.reports);
    EXPECT_TRUE(fs::exists(toolsRoot / "ffmpeg/1.0/ffmpeg"));
  }
}

// Each failure names itself, leaves no scratch folder, and writes no tool.
TEST_F(ToolInstallTest, FailuresLeaveTheToolsRootUnchanged) {
  const std::string good = archive(releaseTree("good", "ffmpeg version 1.0"), ToolArchiveKind::tarGz);
  const fs::path noPayloadTree = releaseTree("no-payload", "ffmpeg version 1.0");
  fs::remove_all(noPayloadTree / "pkg/models");
  const std::string noPayload = archive(noPayloadTree, ToolArchiveKind::zip);
  server_.route("/good", TestHTTPServer::Reply::ok(good));
  server_.route("/no-payload", TestHTTPServer::Reply::ok(noPayload));
  server_.route("/gone", TestHTTPServer::Reply::withStatus(404, "not here"));
  server_.route("/error", TestHTTPServer::Reply::withStatus(500, good));
  server_.route("/moved", TestHTTPServer::Reply::withStatus(301, good));  // no Location: not followed

  struct Case {
    const char* name;
    ExternalToolDescriptor descriptor;
    ExternalToolError error;
  };
  const std::string digest = sha256Hex(good);
  ExternalToolDescriptor armOnly = entry("/good", digest);
  armOnly.downloads[0].architecture = ToolArchitecture::arm64;
  const Case cases[] = {
      {"not found", entry("/gone", digest), ExternalToolError::downloadFailed(404)},
      {"server error", entry("/error", digest), ExternalToolError::downloadFailed(500)},
      {"redirect without target", entry("/moved", digest), ExternalToolError::downloadFailed(301)},
      {"wrong digest", entry("/good", sha256Hex("something else")), ExternalToolError::checksumMismatch()},
      {"only another architecture's download", armOnly, ExternalToolError::noDownload(T::ffmpeg)},
      {"payload path missing", entry("/no-payload", sha256Hex(noPayload), ToolArchiveKind::zip),
       ExternalToolError::executableMissing("pkg/models")},
  };
  server_.route("/text", TestHTTPServer::Reply::ok("not an archive"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    try {
      manager(c.descriptor).install(T::ffmpeg);
      ADD_FAILURE() << "installed";
    } catch (const ExternalToolFailure& failure) {
      EXPECT_EQ(failure.error(), c.error);
    }
    EXPECT_TRUE(namesIn(root()).empty());
    std::vector<LogRecord> expected;
    if (c.error == ExternalToolError::checksumMismatch())
      expected.push_back({LogCategory::app, 3, "Checksum mismatch for ffmpeg"});
    EXPECT_EQ(log.records(), expected);
  }

  // A file that is not an archive at all: bsdtar's own reason is passed on.
  const auto text = manager(entry("/text", sha256Hex("not an archive")));
  try {
    text.install(T::ffmpeg);
    ADD_FAILURE() << "installed";
  } catch (const ExternalToolFailure& failure) {
    EXPECT_EQ(failure.error().kind(), Kind::extractionFailed);
    EXPECT_NE(failure.error().description().find("Unrecognized archive format"), std::string::npos)
        << failure.error().description();
  }
  EXPECT_TRUE(namesIn(root()).empty());
}

// Members that would reach outside the unpack folder: a ".." name, a name
// through a symbolic link, an absolute name, and a program that is a link to
// a file elsewhere. None of them writes or takes anything outside.
TEST_F(ToolInstallTest, ArchiveMembersCannotReachOutsideTheUnpackFolder) {
  // bsdtar -P keeps such names when packing; unpacking never gets it. Each
  // archive is packed from a release tree three levels deep, so that "../"
  // three times from the unpack folder (<root>/<scratch>/unpacked) would be
  // the test's own folder.
  const fs::path outside = dir_ / "outside";
  const fs::path tree = releaseTree("deep/a/b", "ffmpeg version 1.0");
  fs::create_directories(outside);
  writeFile(outside / "secret", "kept");
  const auto pack = [&](const std::string& name, std::vector<std::string> members) {
    const fs::path file = dir_ / (name + ".tar.gz");
    std::vector<std::string> arguments = {"-czPf", file.string(), "-C", tree.string(), "pkg"};
    arguments.insert(arguments.end(), members.begin(), members.end());
    runBsdtar(arguments);
    return readFile(file);
  };

  const fs::path escaped = dir_ / "trees/escaped";  // ../../../escaped from the release tree
  writeFile(escaped, "escaped");
  const std::string dotDot = pack("dot-dot", {"../../../escaped"});
  fs::remove(escaped);

  const fs::path absolute = dir_ / "absolute";
  writeFile(absolute, "absolute");
  const std::string absoluteName = pack("absolute", {absolute.string()});
  fs::remove(absolute);

  fs::create_directory_symlink(outside, tree / "link");
  writeFile(outside / "through-link", "packed");
  const std::string throughLink = pack("through-link", {"link", "link/through-link"});
  writeFile(outside / "through-link", "kept");
  fs::remove(tree / "link");

  fs::remove(tree / "pkg/bin/ffmpeg");
  fs::create_symlink(outside / "secret", tree / "pkg/bin/ffmpeg");
  const std::string linkedProgram = pack("linked-program", {});

  struct Case {
    const char* name;
    std::string bytes;
    std::optional<Kind> error;
    fs::path mustNotExist;
  };
  const Case cases[] = {
      {"dot-dot", dotDot, Kind::extractionFailed, dir_ / "escaped"},
      {"through a link", throughLink, Kind::extractionFailed, {}},
      // Unpacked without its leading "/", inside the unpack folder.
      {"absolute", absoluteName, std::nullopt, absolute},
      {"program links outside", linkedProgram, Kind::executableMissing, {}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/hostile" + std::to_string(round);
    server_.route(path, TestHTTPServer::Reply::ok(c.bytes));
    const fs::path toolsRoot = dir_ / ("root" + std::to_string(round++));

    std::optional<Kind> error;
    try {
      manager(entry(path, sha256Hex(c.bytes), ToolArchiveKind::tarGz, "1.0", {}), toolsRoot).install(T::ffmpeg);
    } catch (const ExternalToolFailure& failure) {
      error = failure.error().kind();
    }
    EXPECT_EQ(error, c.error);
    if (!c.mustNotExist.empty()) {
      EXPECT_FALSE(fs::exists(c.mustNotExist));
    }
    EXPECT_EQ(namesIn(outside), (std::set<std::string>{"secret", "through-link"}));
    EXPECT_EQ(readFile(outside / "secret"), "kept");
    EXPECT_EQ(readFile(outside / "through-link"), "kept");
    EXPECT_EQ(namesIn(toolsRoot), error ? std::set<std::string>{} : std::set<std::string>{"ffmpeg"});
  }
}

TEST_F(ToolInstallTest, CancellingDuringTheDownloadLeavesNothing) {
  const std::string body = randomBytes(1 << 20, 2);
  server_.route("/stall", TestHTTPServer::Reply::ok(body).stallingAfter(200000));
  const auto tools = manager(entry("/stall", sha256Hex(body)));

  std::promise<void> firstBlock;
  bool signalled = false;
  std::promise<std::exception_ptr> outcome;
  std::jthread worker([&](std::stop_token stop) {
    try {
      tools.install(
          T::ffmpeg,
          [&](double) {
            if (!std::exchange(signalled, true)) firstBlock.set_value();
          },
          stop);
      outcome.set_value(nullptr);
    } catch (...) {
      outcome.set_value(std::current_exception());
    }
  });
  // The bound is only reached when the download never starts.
  ASSERT_EQ(firstBlock.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  worker.request_stop();
  const std::exception_ptr thrown = outcome.get_future().get();
  ASSERT_TRUE(thrown);
  EXPECT_THROW(std::rethrow_exception(thrown), CancellationError);
  EXPECT_TRUE(namesIn(root()).empty());
}

TEST_F(ToolInstallTest, ReinstallingAVersionSwapsItInAndDropsTheOldCopy) {
  installRelease("ffmpeg version 1.0 first", "1.0");
  writeFile(root() / "ffmpeg/1.0/left-over", "from the first install");
  const double firstTime = manager(entry("/", "")).receipt(T::ffmpeg)->installedAt;

  const InstalledTool again = installRelease("ffmpeg version 1.0 second", "1.0");
  EXPECT_EQ(again.path, (root() / "ffmpeg/1.0/ffmpeg").string());
  EXPECT_EQ(readFile(root() / "ffmpeg/1.0/models/m.bin"), "model ffmpeg version 1.0 second");
  EXPECT_EQ(namesIn(root() / "ffmpeg/1.0"), (std::set<std::string>{"ffmpeg", "models"}));
  EXPECT_EQ(namesIn(root()), std::set<std::string>{"ffmpeg"});
  EXPECT_EQ(namesIn(root() / "ffmpeg"), (std::set<std::string>{"1.0", "receipt.json"}));
  EXPECT_GE(manager(entry("/", "")).receipt(T::ffmpeg)->installedAt, firstTime);
}

// When the receipt cannot be written, the folder that was there comes back:
// no receipt ever names a folder that is not the one it was written for.
TEST_F(ToolInstallTest, AFailedReceiptWritePutsTheOldFolderBack) {
  installRelease("ffmpeg version 1.0 first", "1.0");
  // A folder where the receipt goes cannot be replaced by a file.
  fs::remove(root() / "ffmpeg/receipt.json");
  fs::create_directories(root() / "ffmpeg/receipt.json");
  writeFile(root() / "ffmpeg/receipt.json/blocker", "");

  EXPECT_THROW(installRelease("ffmpeg version 1.0 second", "1.0"), fs::filesystem_error);
  EXPECT_EQ(readFile(root() / "ffmpeg/1.0/models/m.bin"), "model ffmpeg version 1.0 first");
  EXPECT_EQ(namesIn(root()), std::set<std::string>{"ffmpeg"});

  // A new version is taken out again the same way.
  EXPECT_THROW(installRelease("ffmpeg version 2.0", "2.0"), fs::filesystem_error);
  EXPECT_EQ(namesIn(root() / "ffmpeg"), (std::set<std::string>{"1.0", "receipt.json"}));
  EXPECT_EQ(namesIn(root()), std::set<std::string>{"ffmpeg"});
}

// The tools root may be shared with other programs' files: the receipt's
// temporary bears the program's stamp, so that the sweep after a kill while it
// is written can prove it the program's own and take it.
TEST_F(ToolInstallTest, TheReceiptIsWrittenThroughAStampedScratchName) {
  testing::ScopedHome home;
  installRelease("ffmpeg version 1.0", "1.0");
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (root() / "ffmpeg").c_str(), IN_CREATE), 0);
  installRelease("ffmpeg version 2.0", "2.0");
  std::vector<std::string> hidden;
  alignas(struct inotify_event) char buffer[16 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(at);
      if (event->len > 0 && event->name[0] == '.') hidden.emplace_back(event->name);
      at += sizeof(struct inotify_event) + event->len;
    }
  }
  ::close(watch);
  ASSERT_EQ(hidden.size(), 1u) << ::testing::PrintToString(hidden);
  EXPECT_TRUE(ScratchLedger(AppGroup::containerURL()).isOwnScratchName(hidden.front())) << hidden.front();
  EXPECT_EQ(namesIn(root() / "ffmpeg"), (std::set<std::string>{"1.0", "2.0", "receipt.json"}));
}

TEST_F(ToolInstallTest, ANewVersionKeepsTheOldFolderAndTakesOverTheReceipt) {
  installRelease("ffmpeg version 1.0", "1.0");
  const InstalledTool newer = installRelease("ffmpeg version 2.0", "2.0");
  const auto tools = manager(entry("/", "", ToolArchiveKind::tarGz, "2.0"));
  EXPECT_EQ(tools.locate(T::ffmpeg), newer);
  EXPECT_EQ(tools.receipt(T::ffmpeg)->executable, "2.0/ffmpeg");
  EXPECT_EQ(namesIn(root() / "ffmpeg"), (std::set<std::string>{"1.0", "2.0", "receipt.json"}));
  EXPECT_EQ(readFile(root() / "ffmpeg/1.0/models/m.bin"), "model ffmpeg version 1.0");
}

}  // namespace
}  // namespace palvex
