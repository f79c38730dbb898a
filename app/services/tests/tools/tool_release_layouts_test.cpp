// Installing the catalogue's own Linux release entries from stand-ins of
// their archives: each archive is laid out at test time as its entry says
// (tiny scripts that print a version banner in place of the programs), packed
// in the entry's format and served by the test server under a digest made
// here. The real archives are never fetched.

#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>

#include "helpers/ToolArchives.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex {
namespace {

using namespace tooltest;

// The libraries a stand-in whisper-cli needs beside itself, as its $ORIGIN
// search would: the program fails like the dynamic loader without them.
const std::vector<std::string> kLibraries = {"libwhisper.so.1", "libggml-base.so", "libggml-cpu-haswell.so"};

std::string sha512Hex(const fs::path& file) {
  const std::string command = "sha512sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char digest[129] = {};
  const std::size_t read = std::fread(digest, 1, 128, pipe);
  ::pclose(pipe);
  return std::string(digest, read);
}

class ToolReleaseLayoutsTest : public palvex::testing::ToolServerTest {
 protected:
  // The release tree of `download`: its program (a script printing
  // `banner`, stored without the execute bit as some zip releases are), a
  // model file in each payload folder, and for a wildcard payload the shared
  // libraries (one of them reached through a version link).
  fs::path standIn(const ToolDownload& download, const std::string& banner, const std::string& name) const {
    const fs::path tree = dir_ / "trees" / name;
    std::string check;
    for (const std::string& library : kLibraries)
      check += "[ -f \"$(dirname \"$0\")/" + library +
               "\" ] || { echo 'error while loading shared libraries: " + library + "' >&2; exit 127; }\n";
    const bool needsLibraries =
        std::any_of(download.payloadPaths.begin(), download.payloadPaths.end(),
                    [](const std::string& path) { return path.find('*') != std::string::npos; });
    writeScript(tree / download.executablePath, (needsLibraries ? check : "") + "echo '" + banner + "'",
                fs::perms(0644));
    for (const std::string& payload : download.payloadPaths) {
      if (payload.find('*') == std::string::npos) {
        fs::create_directories(tree / payload);
        writeFile(tree / payload / "model.param", "model of " + payload);
        continue;
      }
      const fs::path folder = (tree / payload).parent_path();
      fs::create_directories(folder);
      for (const std::string& library : kLibraries) writeFile(folder / library, "library " + library);
      fs::create_symlink("libwhisper.so.1", folder / "libwhisper.so");
      writeFile(folder / "README.md", "not a library");
    }
    return tree;
  }

  // Packs every top-level item of `tree` (and `extraMembers`) in the format
  // of `kind`.
  std::string pack(const fs::path& tree, ToolArchiveKind kind, const std::string& name,
                   std::vector<std::string> extraMembers = {}) const {
    const fs::path file = dir_ / "archives" / name;
    fs::create_directories(file.parent_path());
    std::vector<std::string> members;
    for (const auto& entry : fs::directory_iterator(tree)) members.push_back(entry.path().filename().string());
    members.insert(members.end(), extraMembers.begin(), extraMembers.end());
    archives_[name] = file;
    return packArchive(tree, members, file, kind);
  }

  // The catalogue's entry for the tool, pointed at `path` on the test server.
  ExternalToolDescriptor served(T tool, const std::string& path, const std::string& sha256,
                                std::optional<std::string> sha512 = std::nullopt) const {
    ExternalToolDescriptor descriptor = ExternalToolCatalog::descriptor(tool);
    ToolDownload& download = descriptor.downloads.at(0);
    download.url = server_.url(path);
    download.sha256 = sha256;
    if (download.sha512) download.sha512 = std::move(sha512);
    return descriptor;
  }

  // Payload models go to their own folder, as the program's do.
  ExternalToolManager manager(ExternalToolDescriptor descriptor, const fs::path& toolsRoot) const {
    return ToolServerTest::manager(std::move(descriptor), toolsRoot, dir_ / "Models");
  }

  mutable std::map<std::string, fs::path> archives_;
};

const std::vector<T> kDownloadable = {T::gifski,  T::oxipng, T::realesrgan, T::realcugan,
                                      T::waifu2x, T::srmd,   T::whisper};

// Each layout installs flat into its version folder: the program runnable,
// the model folders and (for whisper-cli) the libraries beside it, the
// receipt naming the catalogue's version; locating then finds it.
TEST_F(ToolReleaseLayoutsTest, EachReleaseLayoutInstallsBesideItsModelsAndRuns) {
  for (const T tool : kDownloadable) {
    const std::string name(rawValue(tool));
    SCOPED_TRACE(name);
    const ToolDownload download = ExternalToolCatalog::descriptor(tool).downloads.at(0);
    const std::string banner = name + " version 3.14.15";
    const std::string bytes = pack(standIn(download, banner, name), download.kind, name);
    server_.route("/" + name, TestHTTPServer::Reply::ok(bytes));
    const fs::path toolsRoot = dir_ / ("root-" + name);
    const auto tools = manager(served(tool, "/" + name, sha256Hex(bytes), sha512Hex(archives_[name])), toolsRoot);

    LogCapture log;
    const InstalledTool installed = tools.install(tool);

    const fs::path folder = toolsRoot / name / download.version;
    const fs::path executable = folder / executableName(tool);
    EXPECT_EQ(installed, (InstalledTool{executable.string(), download.version, ExternalToolSource::palvex, {}}));
    EXPECT_EQ(fs::status(executable).permissions(), fs::perms(0755));
    std::set<std::string> expected = {std::string(executableName(tool))};
    for (const std::string& payload : download.payloadPaths) {
      if (payload.find('*') != std::string::npos) continue;
      const std::string item = FileURL().appending(payload).lastPathComponent();
      expected.insert(item);
      EXPECT_EQ(readFile(folder / item / "model.param"), "model of " + payload);
    }
    if (tool == T::whisper) {
      expected.insert(kLibraries.begin(), kLibraries.end());
      expected.insert("libwhisper.so");  // the link, taken as the file it names
      EXPECT_EQ(readFile(folder / "libwhisper.so"), "library libwhisper.so.1");
    }
    EXPECT_EQ(namesIn(folder), expected);
    EXPECT_EQ(namesIn(toolsRoot), std::set<std::string>{name});

    // The stand-in runs where it was put (whisper-cli only with its
    // libraries beside it) and prints its banner.
    EXPECT_EQ(tools.probeVersion(FileURL::path(executable.string()), {"--version"}), "3.14.15");
    const auto found = tools.locate(tool);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, executable.string());
    EXPECT_EQ(found->version, download.version);
    EXPECT_EQ(found->source, ExternalToolSource::palvex);
    // whisper still lacks its required model; nothing else needs one.
    EXPECT_EQ(found->missingPayloads,
              tool == T::whisper ? std::vector<std::string>{"ggml-base.bin"} : std::vector<std::string>{});
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Installed tool " + name + " " + download.version});
  }
}

// Every refusal leaves the tools root empty and nothing outside it.
TEST_F(ToolReleaseLayoutsTest, ArchivesThatDoNotMatchAreRefusedAndLeaveNothing) {
  const ToolDownload whisper = ExternalToolCatalog::descriptor(T::whisper).downloads.at(0);
  const ToolDownload cugan = ExternalToolCatalog::descriptor(T::realcugan).downloads.at(0);
  const ToolDownload srmd = ExternalToolCatalog::descriptor(T::srmd).downloads.at(0);

  const std::string good = pack(standIn(whisper, "whisper-cli 1.7.5", "good"), whisper.kind, "good");

  const fs::path noProgram = standIn(cugan, "realcugan 1.0", "no-program");
  fs::remove(noProgram / cugan.executablePath);
  const std::string withoutProgram = pack(noProgram, cugan.kind, "no-program");

  const fs::path noModels = standIn(cugan, "realcugan 1.0", "no-models");
  fs::remove_all(noModels / cugan.payloadPaths[2]);
  const std::string withoutModels = pack(noModels, cugan.kind, "no-models");

  const fs::path noLibraries = standIn(whisper, "whisper-cli 1.7.5", "no-libraries");
  for (const auto& entry : fs::directory_iterator(noLibraries / "whisper-bin-ubuntu-x64"))
    if (entry.path().filename().string().starts_with("lib")) fs::remove(entry.path());
  const std::string withoutLibraries = pack(noLibraries, whisper.kind, "no-libraries");

  // A library that is a link to a file outside the archive.
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  writeFile(outside / "secret", "kept");
  const fs::path linkedOut = standIn(whisper, "whisper-cli 1.7.5", "linked-out");
  fs::create_symlink(outside / "secret", linkedOut / "whisper-bin-ubuntu-x64/libevil.so");
  const std::string libraryOutside = pack(linkedOut, whisper.kind, "linked-out");

  // A member named to land three folders up from where it is unpacked
  // (<root>/<scratch>/unpacked), i.e. in the test's own folder.
  const fs::path deep = standIn(whisper, "whisper-cli 1.7.5", "deep/a/b");
  writeFile(dir_ / "trees/escaped", "escaped");
  const std::string escaping = pack(deep, whisper.kind, "escaping", {"../../../escaped"});
  fs::remove(dir_ / "trees/escaped");

  const std::string srmdBytes = pack(standIn(srmd, "srmd 1.0", "srmd"), srmd.kind, "srmd");

  server_.route("/good", TestHTTPServer::Reply::ok(good));
  // The headers promise the whole archive; the connection ends halfway.
  server_.route("/truncated", TestHTTPServer::Reply::ok(good.substr(0, good.size() / 2))
                                  .withoutLength()
                                  .withHeader("Content-Length", std::to_string(good.size())));
  for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::string>>{{"/no-program", withoutProgram},
                                                                                    {"/no-models", withoutModels},
                                                                                    {"/no-libraries", withoutLibraries},
                                                                                    {"/linked-out", libraryOutside},
                                                                                    {"/escaping", escaping},
                                                                                    {"/srmd", srmdBytes}})
    server_.route(path, TestHTTPServer::Reply::ok(bytes));

  struct Case {
    const char* name;
    T tool;
    ExternalToolDescriptor descriptor;
    std::optional<Kind> error;  // none: some other failure (the transfer's own)
    std::optional<std::string> missing;
  };
  const std::string cuganFolder = "realcugan-ncnn-vulkan-20220728-ubuntu/";
  const std::vector<Case> cases = {
      {"wrong digest", T::whisper, served(T::whisper, "/good", sha256Hex("other bytes")), Kind::checksumMismatch, {}},
      {"truncated body", T::whisper, served(T::whisper, "/truncated", sha256Hex(good)), std::nullopt, {}},
      {"no program", T::realcugan, served(T::realcugan, "/no-program", sha256Hex(withoutProgram)),
       Kind::executableMissing, cugan.executablePath},
      {"a model folder missing", T::realcugan, served(T::realcugan, "/no-models", sha256Hex(withoutModels)),
       Kind::executableMissing, cuganFolder + "models-nose"},
      {"no libraries", T::whisper, served(T::whisper, "/no-libraries", sha256Hex(withoutLibraries)),
       Kind::executableMissing, "whisper-bin-ubuntu-x64/lib*.so*"},
      {"library links outside", T::whisper, served(T::whisper, "/linked-out", sha256Hex(libraryOutside)),
       Kind::executableMissing, "whisper-bin-ubuntu-x64/libevil.so"},
      {"member escapes its folder",
       T::whisper,
       served(T::whisper, "/escaping", sha256Hex(escaping)),
       Kind::extractionFailed,
       {}},
      {"right SHA-256, wrong SHA-512",
       T::srmd,
       served(T::srmd, "/srmd", sha256Hex(srmdBytes), std::string(128, 'a')),
       Kind::checksumMismatch,
       {}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path toolsRoot = dir_ / ("root" + std::to_string(round++));
    std::optional<Kind> error;
    bool failed = false;
    try {
      manager(c.descriptor, toolsRoot).install(c.tool);
    } catch (const ExternalToolFailure& failure) {
      failed = true;
      error = failure.error().kind();
      if (c.missing) {
        EXPECT_EQ(failure.error(), ExternalToolError::executableMissing(*c.missing));
        EXPECT_NE(failure.error().description().find(*c.missing), std::string::npos);
      }
    } catch (const std::exception&) {
      failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(namesIn(toolsRoot).empty());
    EXPECT_FALSE(fs::exists(dir_ / "escaped"));
    EXPECT_EQ(namesIn(outside), std::set<std::string>{"secret"});
    EXPECT_EQ(readFile(outside / "secret"), "kept");
  }
}

// The extra speech models go to the models folder the model list reads, and
// are never counted as missing; the required one goes to the payload folder.
TEST_F(ToolReleaseLayoutsTest, ExtraModelsGoToTheModelsFolderAndAreNeverMissing) {
  ExternalToolDescriptor whisper = ExternalToolCatalog::descriptor(T::whisper);
  for (ToolPayload& payload : whisper.payloads) {
    const std::string body = "weights of " + payload.name;
    server_.route("/" + payload.name, TestHTTPServer::Reply::ok(body));
    payload.url = server_.url("/" + payload.name);
    payload.sha256 = sha256Hex(body);
  }
  const auto tools = manager(whisper, root());
  EXPECT_EQ(tools.missingPayloads(T::whisper), std::vector<std::string>{"ggml-base.bin"});

  tools.installPayload(T::whisper, "ggml-small.bin");
  EXPECT_EQ(readFile(dir_ / "Models/whisper/ggml-small.bin"), "weights of ggml-small.bin");
  EXPECT_EQ(tools.extraPayloadURL(T::whisper, "ggml-small.bin").path(),
            (dir_ / "Models/whisper/ggml-small.bin").string());
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_EQ(tools.missingPayloads(T::whisper), std::vector<std::string>{"ggml-base.bin"});

  tools.installPayload(T::whisper, "ggml-base.bin");
  EXPECT_EQ(readFile(root() / "whisper/payloads/ggml-base.bin"), "weights of ggml-base.bin");
  EXPECT_TRUE(tools.missingPayloads(T::whisper).empty());
  EXPECT_EQ(namesIn(dir_ / "Models/whisper"), std::set<std::string>{"ggml-small.bin"});
}

}  // namespace
}  // namespace palvex
