#include "palvex/executors/documents/OfficeLocator.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "palvex/platform/DesktopProgram.hpp"
#include "palvex/stores/InstalledApplications.hpp"
#include "palvex/support/ProcessRunner.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> executableFile(const fs::path& path) {
  std::error_code error;
  const fs::path resolved = fs::canonical(path, error);
  if (error || !fs::is_regular_file(resolved, error) || ::access(resolved.c_str(), X_OK) != 0) return std::nullopt;
  return resolved;
}

// The entry starts a launcher ("libreoffice"), which on most systems is a
// link to soffice; otherwise soffice lies beside it.
std::optional<fs::path> fromDesktopEntry(const std::string& applicationID) {
  if (applicationID.empty()) return std::nullopt;
  const auto entry = InstalledApplications::applicationFile(applicationID);
  if (!entry) return std::nullopt;
  const auto program = DesktopProgram::executable(*entry);
  if (!program) return std::nullopt;
  if (program->filename() == "soffice") return executableFile(*program);
  return executableFile(program->parent_path() / "soffice");
}

std::optional<fs::path> fromSearchPath(const std::optional<std::string>& searchPath) {
  std::string folders;
  if (searchPath) {
    folders = *searchPath;
  } else {
    folders = std::string(ProcessRunner::searchPathPrefix);
    if (const char* path = std::getenv("PATH")) folders += ":" + std::string(path);
  }
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    // Only absolute folders: an empty or relative entry would mean the
    // working folder, which is nothing to trust.
    if (!folder.empty() && folder.front() == '/') {
      if (auto found = executableFile(fs::path(folder) / "soffice")) return found;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileURL> OfficeLocator::operator()() const {
  std::optional<fs::path> found;
  try {
    found = fromDesktopEntry(applicationID);
  } catch (...) {
    // An unreadable applications folder only rules out this step.
  }
  if (!found) found = executableFile(usualPlace);
  if (!found) found = fromSearchPath(searchPath);
  if (!found) return std::nullopt;
  return FileURL::fromPath(found->native());
}

}  // namespace palvex
