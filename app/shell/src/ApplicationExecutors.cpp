/*
 * Builds the program's executor registry by joining the executor families in a fixed order and
 * adding the script actions, which are looked up through a hook. The files family also gets
 * bundledTemplateFile as a callback, which turns a plain template name into a file in the first
 * folder that has it. The caller's container, companions and hooks are passed on to the families
 * that need them.
 */
#include "palvex/shell/ApplicationExecutors.hpp"

#include <unistd.h>

#include <system_error>
#include <vector>

#include "palvex/executors/apps/AppsExecutors.hpp"
#include "palvex/executors/documents/DocumentExecutors.hpp"
#include "palvex/executors/files/FilesExecutors.hpp"
#include "palvex/executors/images/ImageExecutors.hpp"
#include "palvex/executors/media/MediaExecutors.hpp"
#include "palvex/executors/scripts/Scripts.hpp"
#include "palvex/executors/transfer/TransferExecutors.hpp"
#include "palvex/pipeline/HiddenFileRecordStore.hpp"
#include "palvex/pipeline/HiddenFilesExecutor.hpp"

namespace palvex {

namespace {

namespace fs = std::filesystem;

// The installed data folder next to the program's own bin folder.
std::optional<fs::path> installedTemplates() {
  std::error_code error;
  // The link names the running program; when it cannot be read, only the source folder is
  // searched.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  // For a program at /usr/bin/palvex the two parents give /usr, and so
  // /usr/share/palvex/Templates.
  return program.parent_path().parent_path() / "share" / "palvex" / "Templates";
}

}  // namespace

std::optional<FileURL> bundledTemplateFile(const std::string& name) {
  // A resource name names one file of the folder, nothing outside it.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::vector<fs::path> folders;
  // Goes first, so an installed template wins over one of the same name in the source folder.
  if (auto installed = installedTemplates()) folders.push_back(*installed);
  folders.emplace_back(PALVEX_SOURCE_TEMPLATES);
  for (const auto& folder : folders) {
    std::error_code error;
    const fs::path file = folder / name;
    // With an error code a missing file or folder counts as false instead of throwing, and the
    // next folder is tried.
    if (fs::is_regular_file(file, error)) return FileURL::path(file.string());
  }
  return std::nullopt;
}

ExecutorRegistry applicationExecutors(const FileURL& container, const CompanionAppRegistry& companions,
                                      const ExecutorHooks& hooks) {
  std::vector<std::shared_ptr<const ActionExecutor>> executors;
  const auto append = [&executors](std::vector<std::shared_ptr<const ActionExecutor>> family) {
    executors.insert(executors.end(), family.begin(), family.end());
  };
  // Batch rename comes first, as the table of actions has it.
  append(transferExecutors());
  append(filesExecutors(hooks.templates, bundledTemplateFile, hooks.addFavorite));
  append(appsExecutors(companions, hooks.openApps));
  append(imageExecutors());
  append(mediaExecutors());
  append(documentExecutors(companions, hooks.openTools));
  // Both background actions get this one store, so hiding and unhiding work on the same records.
  auto hidden = std::make_shared<const HiddenFileRecordStore>(container);
  executors.push_back(
      std::make_shared<HiddenFilesExecutor>(ActionID("background.hideAll"), HiddenFilesExecutor::Mode::hide, hidden));
  executors.push_back(std::make_shared<HiddenFilesExecutor>(ActionID("background.unhideAll"),
                                                            HiddenFilesExecutor::Mode::unhide, hidden));
  return ExecutorRegistry(executors, scriptActions(hooks.customAction));
}

}  // namespace palvex
