// Locating tools and reading their versions, with fake tools (small shell
// scripts) in temporary search folders and a temporary tools root.

#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using T = ExternalToolID;
using palvex::testing::writeFile;

// Runs the manager against shell scripts acting as tools, and checks which copy of a tool it
// picks, what version it reports and when it may run one. A copy can come from three places: a
// versioned install with a receipt below the tools root, a custom path, or two search folders
// tried in order. Tests put scripts there, build a manager over them and compare its answers.
// Several keep one manager while files change underneath, so its calls have to look at the disk
// afresh.
class ExternalToolManagerTest : public ::testing::Test {
 protected:
  fs::path root() const { return dir_ / "Tools"; }
  fs::path first() const { return dir_ / "bin1"; }
  fs::path second() const { return dir_ / "bin2"; }

  // Probes get a generous time-out unless a test wants a hanging tool stopped
  // quickly: a short one everywhere would cut good probes on a busy machine.
  ExternalToolManager manager(std::vector<ExternalToolDescriptor> catalog = ExternalToolCatalog::all(),
                              double probeTimeout = 30.0) const {
    ExternalToolManager::Options options;
    options.toolsRoot = FileURL::path(root().string(), true);
    options.catalog = std::move(catalog);
    // The order counts: a tool present in both folders is taken from bin1. Neither folder exists
    // until a test writes a tool into it, so the manager also has to cope with search folders that
    // are missing.
    options.searchDirectories = {FileURL::path(first().string(), true), FileURL::path(second().string(), true)};
    options.probeTimeout = probeTimeout;
    return ExternalToolManager(options);
  }

  // A shell script with the body, executable unless told otherwise.
  static fs::path writeTool(const fs::path& path, const std::string& body,
                            fs::perms mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read) {
    fs::create_directories(path.parent_path());
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    // By default fs::permissions replaces the whole mode, so the file ends up with exactly the
    // given bits whatever the umask. That lets a test make a script that cannot be run by leaving
    // out the execute bits.
    fs::permissions(path, mode);
    return path;
  }

  // Our own install of the tool: version folder, executable and receipt.
  fs::path install(T tool, const std::string& version, const std::string& body) const {
    const std::string name(executableName(tool));
    // For sevenZip at version 23.01 the path is Tools/sevenZip/23.01/7zz.
    const fs::path executable = writeTool(root() / rawValue(tool) / version / name, body);
    // The receipt lies beside the version folders, and its executable path is relative to the
    // tool's folder, as in 23.01/7zz. The path has to start with the folder of the version named
    // in the receipt, or the manager treats the tool as not installed by us.
    writeFile(root() / rawValue(tool) / "receipt.json",
              ToolReceipt{version, std::string(64, '0'), version + "/" + name, 788000000.5}.encode());
    return executable;
  }

  // Scripts that must not be run touch this file, so its absence afterwards shows that none of
  // them started. GoogleTest builds a new fixture for each test, so a marker from one test cannot
  // mislead another.
  std::string marker() const { return (dir_ / "ran").string(); }

  palvex::testing::TempDir dir_;
};

// A version needs digits on both sides of a dot, which is why 12, 1. and .5 give nothing, and why
// 1..2 is passed over in favour of 3.0.
TEST(ExternalToolManagerParse, FindsTheFirstDottedNumberInTheFirstFiveLines) {
  struct Case {
    const char* text;
    std::optional<std::string> version;
  };
  // The limit of five applies to non-empty lines. With a, b, c, d and then 1.2 the number stands
  // on the fifth and is found; after a to e it would be on the sixth and is not. In x12y3.4.5.z
  // the scan passes 12, which has no dot after it, takes 3.4.5 and drops the last dot.
  const Case cases[] = {
      {"ffmpeg version 7.1 built with gcc 12.2.0", "7.1"},
      {"Banner without digits\nqpdf version 11.9.1\n", "11.9.1"},
      {"\n\n\r\n  \nv2.10.3-beta", "2.10.3"},  // a blank-looking line of spaces counts as a line
      {"a\nb\nc\nd\ne\nversion 1.2", std::nullopt},
      {"a\n\n\nb\n\nc\nd\n1.2", "1.2"},  // empty lines are not counted
      {"version 12\nbuild 7\n", std::nullopt},
      {"x12y3.4.5.z", "3.4.5"},
      {"1.", std::nullopt},
      {".5", std::nullopt},
      {"tool 1..2 then 3.0", "3.0"},
      {"one\u2028two\u2029three\u0085four\vfive\fsix 1.0", std::nullopt},  // Unicode breaks split lines too
      {"one\u2028two 4.5", "4.5"},
      {"\xff\xfe garbage 0.9.8 \x01", "0.9.8"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExternalToolManager::parseVersion(c.text), c.version);
  }
}

// A probe runs the tool with the given arguments and parses what it printed. Neither a failing
// exit status nor a time-out discards output that has already arrived.
TEST_F(ExternalToolManagerTest, ProbeReadsOutputThenStandardErrorAndStopsHangingTools) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> arguments;
    std::optional<std::string> version;
    // Rows that leave this out get the long limit; just the two hanging tools shorten it, so the
    // test does not wait for their full sleep.
    double timeout = 30.0;
  };
  // Standard error counts when standard output is empty: a line without a number on standard
  // output gives no version even though standard error says 2.0. The hanging scripts use exec so
  // that sleep takes the place of the shell. As a child of the shell it could outlive it and hold
  // the output pipe open after the time-out.
  const std::vector<Case> cases = {
      {"stdout", "[ \"$1\" = -version ] && echo 'ffmpeg version 7.1 Copyright 2000'", {"-version"}, "7.1"},
      {"stderr only", "echo 'cjpeg version 3.0.2 (build 2024)' >&2", {"-version"}, "3.0.2"},
      {"after banners", "printf 'Tool\\n\\nBanner line\\nqpdf version 11.9.1\\n'", {"--version"}, "11.9.1"},
      {"stdout wins over stderr", "echo 'no number here'; echo 'version 2.0' >&2", {"--version"}, std::nullopt},
      {"garbage", "printf 'version 12\\n\\001\\002 build x\\n'", {"--version"}, std::nullopt},
      {"failing exit still read", "echo '7-Zip 23.01 (x64)'; exit 7", {"-h"}, "23.01"},
      {"hangs silently", "exec sleep 30", {"--version"}, std::nullopt, 1.5},
      {"prints then hangs", "echo 'gifsicle 1.94'; exec sleep 30", {"--version"}, "1.94", 1.5},
      {"no arguments: never run", "touch '" + marker() + "'; echo 1.0", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path tool = writeTool(dir_ / "probe" / c.name, c.body);
    // The full catalogue is passed just to reach the time-out parameter; the probe gets its
    // executable and arguments directly.
    EXPECT_EQ(manager(ExternalToolCatalog::all(), c.timeout).probeVersion(FileURL::path(tool.string()), c.arguments),
              c.version);
  }
  // The row without arguments is the one that would create the marker, so a single check after the
  // loop is enough.
  EXPECT_FALSE(fs::exists(marker()));
  // An executable that does not exist yields no version and does not throw.
  EXPECT_EQ(manager().probeVersion(FileURL::path((dir_ / "missing").string()), {"--version"}), std::nullopt);
}

TEST_F(ExternalToolManagerTest, LocatesOwnInstallThenCustomPathThenSearchFolders) {
  // Each copy reports a different version, so the version in the result tells which copy was
  // picked as well as the path does.
  const fs::path firstHit = writeTool(first() / "ffmpeg", "echo 'ffmpeg version 6.0'");
  writeTool(second() / "ffmpeg", "echo 'ffmpeg version 5.0'");
  const fs::path custom = writeTool(dir_ / "custom" / "my-ffmpeg", "echo 'ffmpeg version 7.0'");
  // Our own install is never run: the receipt's version is taken.
  const fs::path managed = install(T::ffmpeg, "9.9", "touch '" + marker() + "'; echo 'ffmpeg version 1.1'");
  // This one manager serves the whole test while copies are deleted one by one, from the most
  // preferred to the least. A result remembered from an earlier call would fail the later checks.
  const auto tools = manager();

  // The version is 9.9 from the receipt, not the 1.1 the script would print, and the custom path
  // loses although it is valid.
  EXPECT_EQ(tools.locate(T::ffmpeg, custom.string()),
            (InstalledTool{managed.string(), "9.9", ExternalToolSource::palvex, {}}));
  EXPECT_FALSE(fs::exists(marker()));

  // A receipt whose executable is gone no longer counts.
  fs::remove(managed);
  EXPECT_EQ(tools.locate(T::ffmpeg, custom.string()),
            (InstalledTool{custom.string(), "7.0", ExternalToolSource::custom, {}}));
  // An empty custom path means that none is set, so the search goes straight on to the folders.
  EXPECT_EQ(tools.locate(T::ffmpeg, ""), (InstalledTool{firstHit.string(), "6.0", ExternalToolSource::homebrew, {}}));

  fs::remove(firstHit);
  EXPECT_EQ(tools.locate(T::ffmpeg)->path, (second() / "ffmpeg").string());
  EXPECT_EQ(tools.locate(T::ffmpeg)->source, ExternalToolSource::homebrew);
  fs::remove(second() / "ffmpeg");
  // With every copy gone the answer is an empty optional, not an error.
  EXPECT_EQ(tools.locate(T::ffmpeg), std::nullopt);

  // A tool with no version arguments is found without being run.
  writeTool(first() / "realesrgan-ncnn-vulkan", "touch '" + marker() + "'");
  // The version stays empty because there are no arguments to ask for it with; the tool still
  // counts as found.
  EXPECT_EQ(
      tools.locate(T::realesrgan),
      (InstalledTool{(first() / "realesrgan-ncnn-vulkan").string(), std::nullopt, ExternalToolSource::homebrew, {}}));
  EXPECT_FALSE(fs::exists(marker()));
}

// A receipt we could not have written leaves the tool unmanaged: the search
// folders are used and the receipt's executable is never run or reported.
TEST_F(ExternalToolManagerTest, UnreadableOrForeignReceiptsMeanNotManaged) {
  writeTool(first() / "qpdf", "echo 'qpdf version 11.3.0'");
  // This executable exists and works, so when a receipt naming it is refused, the cause is the
  // text of the receipt and not a missing file.
  writeTool(root() / "qpdf" / "1.0" / "qpdf", "echo 'qpdf version 1.0'");
  // The paths that lead out of the tools root end at this real file. If one were followed, the
  // result would show 6.6.6 instead of 11.3.0.
  writeTool(dir_ / "elsewhere" / "qpdf", "echo 'qpdf version 6.6.6'");
  const std::string elsewhere = (dir_ / "elsewhere" / "qpdf").string();
  const fs::path receipt = root() / "qpdf" / "receipt.json";
  struct Case {
    const char* name;
    std::string text;
  };
  // The last four rows are well-formed JSON with a bad path. From Tools/qpdf,
  // 1.0/../../../elsewhere/qpdf climbs to the temporary folder and reaches the outside copy,
  // though it starts with the right version. With the version "..", the path ../../elsewhere/qpdf
  // even starts with its own version folder, so comparing prefixes alone would accept both.
  const Case cases[] = {
      {"not JSON", "receipt"},
      {"not an object", "[]"},
      {"missing member", R"({"version":"1.0","sha256":"ab","executable":"1.0/qpdf"})"},
      {"date as text",
       R"({"version":"1.0","sha256":"ab","executable":"1.0/qpdf","installedAt":"2026-12-16T02:53:01Z"})"},
      {"version not text", R"({"version":1.0,"sha256":"ab","executable":"1.0/qpdf","installedAt":1})"},
      {"absolute executable", R"({"version":"1.0","sha256":"ab","executable":")" + elsewhere + R"(","installedAt":1})"},
      {"executable leading out",
       R"({"version":"1.0","sha256":"ab","executable":"1.0/../../../elsewhere/qpdf","installedAt":1})"},
      {"version leading out", R"({"version":"..","sha256":"ab","executable":"../../elsewhere/qpdf","installedAt":1})"},
      {"another version's folder", R"({"version":"2.0","sha256":"ab","executable":"1.0/qpdf","installedAt":1})"},
  };
  const auto tools = manager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(receipt, c.text);
    EXPECT_EQ(tools.receipt(T::qpdf), std::nullopt);
    auto found = tools.locate(T::qpdf);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, ExternalToolSource::homebrew);
    EXPECT_EQ(found->version, "11.3.0");
    // An entry reads tool, path and a last field that is 0 when no payload is missing. The
    // fingerprint has to agree with locate about the refused receipt, or it would name the copy
    // below the tools root.
    EXPECT_EQ(tools.presenceFingerprint({}), (std::set<std::string>{"qpdf|" + (first() / "qpdf").string() + "|0"}));
  }

  // A receipt that is a folder, and a tools root below a regular file.
  fs::remove(receipt);
  // Opening a folder as a file fails differently from a missing file, and has to end the same way:
  // no receipt and no exception.
  fs::create_directory(receipt);
  EXPECT_EQ(tools.receipt(T::qpdf), std::nullopt);
  EXPECT_EQ(tools.locate(T::qpdf)->source, ExternalToolSource::homebrew);
  writeFile(dir_ / "file", "");
  ExternalToolManager::Options options;
  // Because "file" is a regular file, looking up anything below it is an error and not a plain
  // "not found". The manager still has to go on to the search folders.
  options.toolsRoot = FileURL::path((dir_ / "file" / "Tools").string(), true);
  options.searchDirectories = {FileURL::path(first().string(), true)};
  EXPECT_EQ(ExternalToolManager(options).locate(T::qpdf)->source, ExternalToolSource::homebrew);

  // The same receipt written well, extra members and all, is ours.
  fs::remove(receipt);
  writeFile(receipt, R"({"version":"1.0","sha256":"ab","executable":"1.0/qpdf","installedAt":1,"extra":true})");
  // Unknown members are ignored, so a receipt with more members than these four can still be read.
  EXPECT_EQ(tools.receipt(T::qpdf), (ToolReceipt{"1.0", "ab", "1.0/qpdf", 1}));
  EXPECT_EQ(tools.locate(T::qpdf),
            (InstalledTool{(root() / "qpdf" / "1.0" / "qpdf").string(), "1.0", ExternalToolSource::palvex, {}}));
}

TEST_F(ExternalToolManagerTest, RefusesCustomPathsThatCannotBeRunOrStored) {
  // This copy is what locate falls back to whenever a custom path is refused.
  writeTool(first() / "pandoc", "echo 'pandoc 3.1.3'");
  const fs::path good = writeTool(dir_ / "good" / "pandoc", "echo 'pandoc 3.2'");
  writeTool(dir_ / "plain" / "pandoc", "echo 'pandoc 3.3'", fs::perms::owner_read | fs::perms::owner_write);
  // Folders normally carry execute bits too, so checking permissions alone would accept this path.
  fs::create_directories(dir_ / "folder" / "pandoc");
  writeFile(dir_ / "regular", "");
  // A name that is not UTF-8, on an executable that works.
  const fs::path latin1 = writeTool(dir_ / "odd" /
                                        "pand\xf6"
                                        "c",
                                    "echo 'pandoc 3.4'");

  struct Case {
    std::string path;
    std::optional<ExternalToolError> error;
  };
  // For absolute paths the error names just the last component, while a relative path is shown
  // whole. In the name that is not UTF-8 the bad byte appears as U+FFFD, so the message itself
  // stays valid text.
  const std::vector<Case> cases = {
      {good.string(), std::nullopt},
      {(dir_ / "plain" / "pandoc").string(), ExternalToolError::notExecutable("pandoc")},
      {(dir_ / "folder" / "pandoc").string(), ExternalToolError::notExecutable("pandoc")},
      {(dir_ / "missing" / "pandoc").string(), ExternalToolError::notExecutable("pandoc")},
      {(dir_ / "regular" / "pandoc").string(), ExternalToolError::notExecutable("pandoc")},
      {"relative/pandoc", ExternalToolError::notExecutable("relative/pandoc")},
      {latin1.string(), ExternalToolError::pathNotUTF8("pand\uFFFDc")},
  };
  const auto tools = manager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(tools.validateCustomExecutable(c.path), c.error);
    // A refused custom path does not make locate fail; it falls through to the search folder. The
    // user sees the reason through validateCustomExecutable.
    const auto found = tools.locate(T::pandoc, c.path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, c.error ? ExternalToolSource::homebrew : ExternalToolSource::custom);
    EXPECT_TRUE(isValidUTF8(found->path));
    // The custom path shows up in the fingerprint exactly when validation accepts it, so the three
    // methods cannot disagree about a path.
    EXPECT_EQ(tools.presenceFingerprint({{"pandoc", c.path}}).contains("pandoc|" + c.path + "|0"), !c.error);
  }
  EXPECT_EQ(ExternalToolError::notExecutable("pandoc").description(), "pandoc is not an executable file.");
  // From here to the end of the test, descriptions come out as the key with its arguments. The
  // check of the English sentence therefore has to come before this line.
  L10n::ScopedTestMode keys;
  EXPECT_EQ(ExternalToolError::pathNotUTF8("x").description(), "tools.error.pathNotUTF8 %@(x)");
}

TEST_F(ExternalToolManagerTest, FingerprintTellsWhereToolsAreWithoutRunningThem) {
  // Every script in this test would leave the marker, so one check covers all the sources at once.
  const std::string run = "touch '" + marker() + "'; echo 1.0";
  install(T::whisper, "1.7.2", run);
  const fs::path custom = writeTool(dir_ / "custom" / "pandoc", run);
  const std::string customText = (dir_ / "custom").string() + "/./pandoc";  // kept as the user gave it
  writeTool(second() / "gs", run);
  writeTool(dir_ / "custom" / "plain", run, fs::perms::owner_read);
  // Two of these must leave no trace: qpdf points at a file without execute permission and has no
  // other copy, and "nonsense" is not a tool although its path is good.
  const std::map<std::string, std::string> customPaths = {
      {"pandoc", customText}, {"qpdf", (dir_ / "custom" / "plain").string()}, {"nonsense", custom.string()}};
  const auto tools = manager();

  EXPECT_EQ(tools.missingPayloads(T::whisper), (std::vector<std::string>{"ggml-base.bin"}));
  // A managed tool is entered with the path from its receipt, relative to the tool's folder, and
  // the others with their full path. The final 1 for whisper reflects its missing model.
  const std::set<std::string> before = {"whisper|1.7.2/whisper-cli|1", "pandoc|" + customText + "|0",
                                        "ghostscript|" + (second() / "gs").string() + "|0"};
  EXPECT_EQ(tools.presenceFingerprint(customPaths), before);
  EXPECT_FALSE(fs::exists(marker()));

  // Fetching the payload changes the fingerprint; the payload is looked for
  // in the tools root whatever the source.
  EXPECT_EQ(tools.payloadURL(T::whisper, "ggml-base.bin").path(),
            (root() / "whisper" / "payloads" / "ggml-base.bin").string());
  fs::create_directories(root() / "whisper" / "payloads");
  writeFile(root() / "whisper" / "payloads" / "ggml-base.bin", "model");
  EXPECT_TRUE(tools.missingPayloads(T::whisper).empty());
  auto after = tools.presenceFingerprint(customPaths);
  EXPECT_TRUE(after.contains("whisper|1.7.2/whisper-cli|0"));
  // The other two entries remain, so the payload changed just the whisper entry from 1 to 0.
  EXPECT_EQ(after.size(), 3u);

  fs::remove(root() / "whisper" / "payloads" / "ggml-base.bin");
  // The executable in the 1.7.2 folder stays, but without a receipt it no longer counts as ours,
  // so the copy in the search folder is found.
  fs::remove(root() / "whisper" / "receipt.json");
  writeTool(first() / "whisper-cli", run);
  const auto found = tools.locate(T::whisper);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->source, ExternalToolSource::homebrew);
  EXPECT_EQ(found->missingPayloads, (std::vector<std::string>{"ggml-base.bin"}));
  // Being found and being complete are separate: the tool has a path and a source, yet lacks its
  // payload.
  EXPECT_FALSE(found->isComplete());

  // The fingerprint covers the tools of the catalogue, so an empty one gives an empty set even
  // though copies and custom paths exist.
  EXPECT_TRUE(manager({}).presenceFingerprint(customPaths).empty());
}

TEST_F(ExternalToolManagerTest, LocatesTheWholeCatalogue) {
  writeTool(first() / "qpdf", "echo 'qpdf version 11.3.0'");
  writeTool(second() / "gs", "echo '10.00.0'");
  const fs::path custom = writeTool(dir_ / "custom" / "pandoc", "echo 'pandoc 3.1.3'");
  // The script fails if run, so 23.01 can come from nowhere but the receipt.
  install(T::sevenZip, "23.01", "exit 1");

  // An unknown identifier is skipped without an error, and the empty path for qpdf leaves that
  // tool to the search folders.
  const InstalledTools found =
      manager().locateAll({{"pandoc", custom.string()}, {"noSuchTool", custom.string()}, {"qpdf", ""}});
  EXPECT_EQ(found.schemaVersion, 1);
  EXPECT_EQ(found.preferences, ToolPreferences{});
  // The whole map is compared, which also shows that tools not found get no entry at all.
  const std::map<ExternalToolID, InstalledTool> expected = {
      {T::sevenZip, {(root() / "sevenZip" / "23.01" / "7zz").string(), "23.01", ExternalToolSource::palvex, {}}},
      {T::ghostscript, {(second() / "gs").string(), "10.00.0", ExternalToolSource::homebrew, {}}},
      {T::qpdf, {(first() / "qpdf").string(), "11.3.0", ExternalToolSource::homebrew, {}}},
      {T::pandoc, {custom.string(), "3.1.3", ExternalToolSource::custom, {}}},
  };
  EXPECT_EQ(found.tools, expected);
}

// A manager given only part of the catalogue still finds the other tools,
// with the built-in descriptor reduced to what locating needs.
TEST_F(ExternalToolManagerTest, ToolsOutsideAReducedCatalogueAreStillFound) {
  writeTool(first() / "whisper-cli", "echo 1.0");
  writeTool(first() / "qpdf", "echo 'qpdf 11.0'");
  const auto tools = manager({ExternalToolCatalog::descriptor(T::qpdf)});
  const auto reduced = tools.descriptor(T::whisper);
  EXPECT_EQ(reduced.name, "whisper.cpp");
  // Payloads and formula are dropped, so below whisper is reported with nothing missing although
  // its model is not there.
  EXPECT_TRUE(reduced.payloads.empty());
  EXPECT_FALSE(reduced.homebrewFormula);
  const auto whisper = tools.locate(T::whisper);
  ASSERT_TRUE(whisper);
  EXPECT_TRUE(whisper->missingPayloads.empty());
  // Both scripts could be found, but locateAll and the fingerprint go through the given catalogue
  // alone, which leaves qpdf.
  EXPECT_EQ(tools.locateAll({}).tools.size(), 1u);
  EXPECT_EQ(tools.presenceFingerprint({}).size(), 1u);
}

TEST_F(ExternalToolManagerTest, StopsWhenCancelled) {
  writeTool(first() / "qpdf", "echo 'qpdf 11.0'");
  std::stop_source stop;
  // The stop is requested before the calls, so the outcome does not depend on timing. The tool
  // exists, which means the exception cannot be mistaken for a failed search.
  stop.request_stop();
  const auto tools = manager();
  EXPECT_THROW(tools.locate(T::qpdf, "", stop.get_token()), CancellationError);
  EXPECT_THROW(tools.locateAll({}, stop.get_token()), CancellationError);
}

TEST(ExternalToolManagerDefaults, ProbeLimitsSearchFoldersAndToolsRoot) {
  EXPECT_EQ(ExternalToolManager::versionProbeTimeout, 8.0);
  EXPECT_EQ(ExternalToolManager::versionProbeOutputLimit, 8000u);
  std::vector<std::string> folders;
  for (const FileURL& folder : ExternalToolManager::defaultSearchDirectories()) folders.push_back(folder.path());
  // The order is part of the check, since the first folder holding a tool wins.
  EXPECT_EQ(folders, (std::vector<std::string>{"/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin", "/usr/bin"}));

  // The home has to be replaced before the default root is asked for, because that root is derived
  // from the data folder.
  palvex::testing::ScopedHome home;
  EXPECT_EQ(ExternalToolManager::defaultToolsRoot(), FileURL::path((home.dataHome() / "Palvex/Tools").string(), true));
  EXPECT_EQ(ExternalToolManager().toolsRoot(), ExternalToolManager::defaultToolsRoot());
  EXPECT_EQ(ExternalToolManager().probeVersion(FileURL::path("/bin/true"), {}), std::nullopt);
}

// GIO reads the applications folders once per process; CTest runs every test
// in a process of its own. Only the test's own entries are seen.

TEST(ExternalToolManagerLibreOffice, FoundThroughItsDesktopEntry) {
  palvex::testing::ScopedHome home;
  // This folder is not created, so a LibreOffice installed on the machine stays out of sight and
  // the result depends on the entry written below.
  palvex::testing::ScopedEnv dataDirs("XDG_DATA_DIRS", (home.home() / "system-data").string());
  fs::create_directories(home.dataHome() / "applications");
  // GIO drops entries whose Exec program it cannot find, so Exec names a command that practically
  // every Unix system has.
  writeFile(home.dataHome() / "applications" / "libreoffice-startcenter.desktop",
            "[Desktop Entry]\nType=Application\nName=LibreOffice\nExec=true\n");
  EXPECT_TRUE(ExternalToolManager::isLibreOfficeInstalled());
}

TEST(ExternalToolManagerLibreOffice, AbsentWithoutDesktopEntry) {
  palvex::testing::ScopedHome home;
  palvex::testing::ScopedEnv dataDirs("XDG_DATA_DIRS", (home.home() / "system-data").string());
  // The set-up is the same except for the desktop entry, which ties the positive result of the
  // test before to that entry.
  EXPECT_FALSE(ExternalToolManager::isLibreOfficeInstalled());
}

}  // namespace
}  // namespace palvex
