#include "palvex/pipeline/OutputPlacement.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/support/FileCopy.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/support/Text.hpp"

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
  std::string suffix;
  if (!pathExtension.empty()) {
    suffix = ".";
    suffix += pathExtension;
  }
  return ScratchLedger::scratchURL(url.deletingLastPathComponent(), suffix);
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

FileURL overwrittenFile(const FileURL& source) {
  struct stat info {};
  if (::lstat(source.path().c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return source;
  std::error_code error;
  const fs::path target = fs::canonical(fs::path(source.path()), error);
  if (error) throw fs::filesystem_error("Cannot follow the link", fs::path(source.path()), error);
  return FileURL::path(target.string());
}

namespace {

std::function<void()> gBetweenReplaceSteps;

// Swaps the two items in one step; false when the file system cannot.
std::error_code exchange(const FileURL& first, const FileURL& second) {
  if (::renameat2(AT_FDCWD, first.path().c_str(), AT_FDCWD, second.path().c_str(), RENAME_EXCHANGE) == 0) return {};
  return {errno, std::generic_category()};
}

bool exchangeUnsupported(const std::error_code& error) {
  return error == std::errc::invalid_argument || error == std::errc::function_not_supported ||
         error == std::errc::not_supported;
}

// The finished replacement in the folder of `target`: the replacement itself
// when it lies there already, else a new scratch sibling of `target` it was
// moved or copied to (the old one is gone then).
FileURL besideTarget(const FileURL& target, const FileURL& replacement) {
  const FileURL folder = target.deletingLastPathComponent();
  if (replacement.deletingLastPathComponent().path() == folder.path()) return replacement;
  const FileURL moved = temporarySibling(target, replacement.pathExtension());
  std::error_code error = tryMoveWithoutReplacing(replacement.path(), moved.path());
  if (error == std::errc::cross_device_link) {
    error = tryCopyFile(replacement.path(), moved.path());
    if (!error) {
      removeQuietly(replacement.path());
    } else {
      removeQuietly(moved.path());
    }
  }
  if (error) throw fs::filesystem_error("Cannot put the output beside the file it replaces", fs::path(replacement.path()),
                                        fs::path(moved.path()), error);
  return moved;
}

// Puts the finished replacement back where the caller left it after a failure.
void giveBack(const FileURL& staged, const FileURL& replacement) {
  if (staged.path() == replacement.path()) return;
  if (tryMoveWithoutReplacing(staged.path(), replacement.path())) removeQuietly(staged.path());
}

}  // namespace

void setBetweenReplaceStepsHook(std::function<void()> hook) { gBetweenReplaceSteps = std::move(hook); }

std::optional<FileURL> replaceOriginal(const FileURL& source, const FileURL& replacement, const TrashOperation& trash) {
  // Through a link the file it leads to is replaced; the link stays.
  const FileURL target = overwrittenFile(source);
  const FileURL staged = besideTarget(target, replacement);
  struct stat info {};
  if (::lstat(target.path().c_str(), &info) != 0) {
    const std::error_code error(errno, std::generic_category());
    giveBack(staged, replacement);
    throw fs::filesystem_error("Cannot replace", fs::path(target.path()), error);
  }
  const FileIdentity original = identityOf(info);
  try {
    // The output stands for the source: it keeps who owns it, who may read
    // and write it, and what is noted on it.
    takePermissionsOf(target.path(), staged.path());
  } catch (...) {
    giveBack(staged, replacement);
    throw;
  }
  // Recorded too, so that the sweep after a kill removes only this very item.
  if (::lstat(staged.path().c_str(), &info) != 0) {
    const std::error_code error(errno, std::generic_category());
    giveBack(staged, replacement);
    throw fs::filesystem_error("Cannot replace", fs::path(staged.path()), error);
  }
  const ScratchLedger::LastingIdentity finished = ScratchLedger::LastingIdentity::of(info);
  const ScratchLedger ledger = ScratchLedger::current();

  // One step swaps the two: the name holds the original or its replacement
  // at every moment, and the original lies under the scratch name, recorded,
  // until it reaches the Trash. A kill in between leaves it to the next
  // start, which sends it to the Trash. Without its record on the disk the
  // swap does not happen: the next start would take the original, under a
  // stamped name, for a scratch item of the program's own.
  try {
    ledger.noteSetAside(staged, target, original, finished);
  } catch (...) {
    giveBack(staged, replacement);
    throw;
  }
  const std::error_code swapped = exchange(staged, target);
  if (!swapped) {
    if (gBetweenReplaceSteps) gBetweenReplaceSteps();
    try {
      const std::optional<FileURL> trashed = trash(staged, target);
      ledger.forgetSetAside(staged);
      return trashed;
    } catch (...) {
      // Swapped back, the original holds its name as before and the
      // replacement lies where the caller can remove it.
      if (const std::error_code back = exchange(staged, target)) {
        // Left recorded: the next start sends the original to the Trash.
        Log::file().error("Cannot put an original back after its Trash refused it", std::system_error(back));
        return std::nullopt;
      }
      ledger.forgetSetAside(staged);
      giveBack(staged, replacement);
      throw;
    }
  }
  ledger.forgetSetAside(staged);
  if (!exchangeUnsupported(swapped)) {
    giveBack(staged, replacement);
    throw fs::filesystem_error("Cannot put the output in place", fs::path(staged.path()), fs::path(target.path()),
                               swapped);
  }

  // A file system that cannot swap: the original steps aside under a hidden
  // name, recorded first, and the replacement takes its name. Should a kill
  // leave the name empty, the next start puts the original back.
  const FileURL aside = ScratchLedger::parkingURL(target.deletingLastPathComponent());
  try {
    ledger.noteSetAside(aside, target, original, finished);
  } catch (...) {
    giveBack(staged, replacement);
    throw;
  }
  if (const std::error_code error = tryMoveWithoutReplacing(target.path(), aside.path())) {
    ledger.forgetSetAside(aside);
    giveBack(staged, replacement);
    throw fs::filesystem_error("Cannot set the original aside", fs::path(target.path()), fs::path(aside.path()), error);
  }
  if (const std::error_code error = tryMoveWithoutReplacing(staged.path(), target.path())) {
    if (!tryMoveWithoutReplacing(aside.path(), target.path())) ledger.forgetSetAside(aside);
    giveBack(staged, replacement);
    throw fs::filesystem_error("Cannot put the output in place", fs::path(staged.path()), fs::path(target.path()),
                               error);
  }
  if (gBetweenReplaceSteps) gBetweenReplaceSteps();
  try {
    const std::optional<FileURL> trashed = trash(aside, target);
    ledger.forgetSetAside(aside);
    return trashed;
  } catch (...) {
    if (!tryMoveWithoutReplacing(target.path(), staged.path()) && !tryMoveWithoutReplacing(aside.path(), target.path())) {
      ledger.forgetSetAside(aside);
      giveBack(staged, replacement);
    }
    throw;
  }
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

FileURL fitted(const FileURL& proposed) {
  const FileURL folder = proposed.deletingLastPathComponent();
  const std::size_t limit = nameLimit(folder.path());
  if (proposed.lastPathComponent().size() <= limit) return proposed;
  const std::string extension = fullExtension(proposed);
  const std::string name = UniqueName::fittedName(baseName(proposed), extension.empty() ? "" : "." + extension, limit);
  return folder.appending(name).withDirectoryFlag(proposed.isDirectory());
}

std::optional<FileURL> resolve(const FileURL& wanted, std::int64_t remaining, ConflictResolver& resolver,
                               std::stop_token stop) {
  const FileURL proposed = fitted(wanted);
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
