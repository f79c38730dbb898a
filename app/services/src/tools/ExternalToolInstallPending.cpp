// TEMPORARY, until the installing calls of the tool manager are built: stand-ins
// so that the tool store and the application link. Every install fails as if
// the tool had nothing to install, Homebrew is never found and nothing is
// ours to remove. Delete this file when the real calls arrive (the linker then
// reports each definition twice).

#include <stdexcept>

#include "palvex/services/tools/ExternalToolManager.hpp"

namespace palvex {

InstalledTool ExternalToolManager::install(ExternalToolID tool, const Progress&, std::stop_token) const {
  throw ExternalToolFailure(ExternalToolError::noDownload(tool));
}

std::optional<FileURL> ExternalToolManager::homebrewExecutable() const { return std::nullopt; }

const std::string& ExternalToolManager::homebrewInstallCommand() {
  static const std::string command;
  return command;
}

void ExternalToolManager::installWithHomebrew(ExternalToolID, std::stop_token) const {
  throw ExternalToolFailure(ExternalToolError::homebrewMissing());
}

void ExternalToolManager::installPayload(ExternalToolID tool, std::string_view, const Progress&,
                                         std::stop_token) const {
  throw ExternalToolFailure(ExternalToolError::noDownload(tool));
}

void ExternalToolManager::uninstall(ExternalToolID tool) const {
  throw ExternalToolFailure(ExternalToolError::notInstalledByPalvex(tool));
}

std::string ExternalToolManager::sha256(const FileURL&) { throw std::logic_error("not built yet"); }

}  // namespace palvex
