#include "palvex/pipeline/OutputPlacement.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/ScratchLedger.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/support/UUID.hpp"

namespace fs = std::filesystem;

namespace palvex::OutputPlacement {

namespace {

// The compound extension the name ends in (after a "."), or none.
std::optional<std::string_view> compoundExtension(std::string_view name) {
  const std::string lower = asciiLowercased(name);
  for (std::string_view extension : compoundExtensions) {
    if (lower.size() > extension.size() && std::string_view(lower).ends_with(extension) &&
        lower[lower.size() - extension.size() - 1] == '.') {
      return extension;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<FileURL> sorted(std::vector<FileURL> urls) {
  std::stable_sort(urls.begin(), urls.end(), [](const FileURL& a, const FileURL& b) {
    return finderCompare(a.lastPathComponent(), b.lastPathComponent()) < 0;
  });
  return urls;
}

FileURL temporarySibling(const FileURL& url, std::string_view pathExtension) {
  const FileURL folder = url.deletingLastPathComponent();
  ScratchLedger::current().noteScratchFolder(folder);
  std::string name(ScratchLedger::temporaryPrefix);
  name += UUID::random().string();
  if (!pathExtension.empty()) {
    name += ".";
    name += pathExtension;
  }
  return folder.appending(name);
}

std::string normalizedExtension(std::string_view extension) {
  std::string lower = lowercased(extension);
  if (lower == "jpeg") return "jpg";
  if (lower == "tiff") return "tif";
  if (lower == "heif") return "heic";
  return lower;
}

bool canOverwrite(const FileURL& source, std::string_view outputExtension) {
  return normalizedExtension(source.pathExtension()) == normalizedExtension(outputExtension);
}

void placeOutput(const FileURL& finished, const FileURL& destination) {
  struct stat info;
  if (::lstat(destination.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw fs::filesystem_error("Cannot replace a folder with an output", fs::path(finished.path()),
                               fs::path(destination.path()), std::make_error_code(std::errc::is_a_directory));
  }
  // One rename: a reader sees the old item or the finished output, never a
  // gap and never a half-written file; a replaced file's permissions stay.
  placeFinishedItem(finished.path(), destination.path());
}

std::optional<FileURL> replaceOriginal(const FileURL& source, const FileURL& replacement, const TrashOperation& trash) {
  // The output stands for the source: it keeps who may read and write it.
  takePermissionsOf(source.path(), replacement.path());
  const std::optional<FileURL> trashed = trash(source);
  if (const std::error_code error = tryMoveWithoutReplacing(replacement.path(), source.path())) {
    if (trashed) (void)tryMoveWithoutReplacing(trashed->path(), source.path());
    throw fs::filesystem_error("Cannot put the output in place", fs::path(replacement.path()),
                               fs::path(source.path()), error);
  }
  return trashed;
}

std::optional<std::string> detail(const std::optional<std::string>& detail, std::int64_t overwritten) {
  std::vector<std::string> parts;
  if (detail) parts.push_back(*detail);
  if (overwritten >= 1) parts.push_back(L10n::string("feedback.detail.overwritten"));
  if (parts.empty()) return std::nullopt;
  std::string joined = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) joined += " \u00B7 " + parts[i];
  return joined;
}

std::optional<FileURL> resolve(const FileURL& proposed, std::int64_t remaining, ConflictResolver& resolver,
                               std::stop_token stop) {
  if (!pathExists(proposed.path())) return proposed;
  switch (resolver.decision(proposed, remaining, std::move(stop))) {
    case ConflictDecision::keepBoth:
      return UniqueName::available(proposed.deletingLastPathComponent(), baseName(proposed), fullExtension(proposed));
    case ConflictDecision::replace:
      return proposed;
    case ConflictDecision::skip:
      return std::nullopt;
    case ConflictDecision::cancel:
      break;
  }
  throw ExecutionError::cancelled();
}

FileURL uniqueDirectory(const FileURL& parent, std::string_view name) {
  return UniqueName::available(parent, name, "").withDirectoryFlag(true);
}

std::string baseName(const FileURL& url) {
  const std::string name = url.lastPathComponent();
  if (const auto extension = compoundExtension(name)) return name.substr(0, name.size() - extension->size() - 1);
  return url.deletingPathExtensionName();
}

std::string fullExtension(const FileURL& url) {
  if (const auto extension = compoundExtension(url.lastPathComponent())) return std::string(*extension);
  return url.pathExtension();
}

}  // namespace palvex::OutputPlacement
