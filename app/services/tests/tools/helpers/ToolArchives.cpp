/*
 * Builds release archives and scripts for the install tests and makes managers cut off from the
 * machine's own tools. A test writes scripts into a folder, packs them with packArchive, which
 * goes through runBsdtar, and can hash the returned bytes for a descriptor handed to the fixture's
 * manager.
 */
#include "helpers/ToolArchives.hpp"

#include <stdexcept>

#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/Sha256.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::testing {

namespace fs = std::filesystem;

void runBsdtar(const std::vector<std::string>& arguments) {
  ProcessRunner::Options options;
  options.executable = FileURL::path("/usr/bin/bsdtar");
  options.arguments = arguments;
  options.workingDirectory = FileURL::path(fs::temp_directory_path().string(), true);
  options.timeout = 60;
  const ProcessRunner::Output output = ProcessRunner::run(options);
  if (!output.isSuccess()) throw std::runtime_error("bsdtar: " + output.standardError);
}

std::string packArchive(const fs::path& folder, const std::vector<std::string>& entries, const fs::path& archive,
                        ToolArchiveKind kind) {
  std::vector<std::string> arguments;
  // P keeps absolute names and ".." as given, where bsdtar would otherwise alter or refuse some.
  // The f stands last in each group because the archive's name must follow it.
  switch (kind) {
    case ToolArchiveKind::tarGz:
      arguments = {"-czPf"};
      break;
    case ToolArchiveKind::tarBz2:
      arguments = {"-cjPf"};
      break;
    case ToolArchiveKind::tarXz:
      arguments = {"-cJPf"};
      break;
    case ToolArchiveKind::zip:
      arguments = {"--format", "zip", "-cPf"};
      break;
  }
  // The -C has to precede the entries, since it changes the folder for the names after it.
  arguments.insert(arguments.end(), {archive.string(), "-C", folder.string()});
  arguments.insert(arguments.end(), entries.begin(), entries.end());
  runBsdtar(arguments);
  return readFile(archive);
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.hexDigest();
}

void writeScript(const fs::path& path, const std::string& body, fs::perms mode) {
  fs::create_directories(path.parent_path());
  writeFile(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, mode);
}

ExternalToolManager ToolServerTest::manager(ExternalToolDescriptor descriptor, const fs::path& toolsRoot,
                                            const std::optional<fs::path>& modelsRoot) const {
  ExternalToolManager::Options options;
  options.toolsRoot = FileURL::path(toolsRoot.string(), true);
  // Without a models folder the option keeps its default.
  if (modelsRoot) options.modelsRoot = FileURL::path(modelsRoot->string(), true);
  options.catalog = {std::move(descriptor)};
  options.searchDirectories = {};
  options.architecture = ToolArchitecture::x86_64;
  return ExternalToolManager(options);
}

}  // namespace palvex::testing
