/*
 * Has a callback produce an output under a scratch path and moves on to the destination only once
 * the callback has returned and the item exists. write gets the path, runs the writer and hands
 * the result to place. If writing or placing fails, the scratch item is removed before an
 * exception goes on; a folder that refuses writes can replace the writer's own error.
 */
#include "palvex/media/AtomicOutput.hpp"

#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

// The base is built before destination_, so the name is read before the move empties the argument.
AtomicOutputError::AtomicOutputError(FileURL destination)
    : std::runtime_error(L10n::format("output.nothingWritten %@", destination.lastPathComponent())),
      destination_(std::move(destination)) {}

namespace AtomicOutput {

std::filesystem::path scratchPath(const std::filesystem::path& folder, std::string_view extension) {
  const std::string suffix = extension.empty() ? std::string() : "." + std::string(extension);
  return ScratchLedger::scratchURL(FileURL::path(folder.string(), true), suffix).path();
}

void place(const std::filesystem::path& scratch, const std::filesystem::path& destination) {
  try {
    placeFinishedItem(scratch, destination);
  } catch (...) {
    removeQuietly(scratch);
    throw;
  }
}

void discardFailed(const std::filesystem::path& scratch) {
  // Asked before the half-written item goes, which would free the space it took.
  try {
    throwIfFolderRefusesWrites(scratch.parent_path());
  } catch (...) {
    removeQuietly(scratch);
    throw;
  }
  removeQuietly(scratch);
}

void write(const FileURL& destination, const std::function<void(const std::filesystem::path& scratch)>& writer) {
  const std::filesystem::path target(destination.path());
  const std::filesystem::path scratch = scratchPath(target.parent_path(), destination.pathExtension());
  try {
    writer(scratch);
  } catch (const CancellationError&) {
    // Cancellation bypasses discardFailed, whose folder check could replace it with another error.
    removeQuietly(scratch);
    throw;
  } catch (...) {
    discardFailed(scratch);
    throw;
  }
  if (!pathExists(scratch)) {
    throwIfFolderRefusesWrites(target.parent_path());
    throw AtomicOutputError(destination);
  }
  place(scratch, target);
}

// Two empty identities would compare equal, so an input without one gives false first.
bool isSameFile(const std::filesystem::path& input, const std::filesystem::path& destination) noexcept {
  const auto identity = fileIdentity(input);
  return identity && identity == fileIdentity(destination);
}

}  // namespace AtomicOutput

}  // namespace palvex
