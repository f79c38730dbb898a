/*
 * Unpacks each archive of a request into a scratch folder of its own, then puts the contents in
 * place, either entry by entry or as one new folder, depending on the mode and on how many entries
 * came out. Passwords are asked for along the way, and a missing 7-Zip leads to an offer to
 * install it. An archive that fails is recorded and the next one starts, but an ExecutionError or
 * a cancellation ends the request. At the end the failed archives may be offered to a companion
 * application, and its answer then replaces the usual feedback.
 */
#include "palvex/executors/documents/ExtractExecutor.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <future>
#include <string>
#include <system_error>

#include "palvex/support/Error.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/RequestInputs.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

// The process's file-creation mask, read without changing it.
mode_t currentUmask() {
  // umask() can only report the mask by setting a new one, which other threads creating files at
  // that moment would feel, so the kernel's status file is read instead.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is octal, hence base 8: "0022" becomes 022, and moveWhole turns that into 0777 &
    // ~022 = 0755.
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  // Used when the file cannot be read or has no such line.
  return 022;
}

// The name split for a numbered sibling: compound archive endings stay whole.
std::pair<std::string, std::string> splitName(const std::string& name) {
  for (const std::string_view compound : OutputPlacement::compoundExtensions) {
    const std::string ending = "." + std::string(compound);
    // The name must be longer than the ending, so that the base is never empty. With "tar.gz" in
    // the list, "a.tar.gz" splits into "a" and "tar.gz" rather than "a.tar" and "gz".
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
      return {name.substr(0, name.size() - ending.size()), std::string(compound)};
    }
  }
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profile" stays whole, while "photo.jpg"
  // gives "photo" and "jpg".
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Puts `entry` at `target`, whose item goes back into the scratch folder in
// the same step (and so is removed with it): nothing is deleted before the
// new item is in place.
void replaceItem(const FileURL& entry, const FileURL& target) {
  // The exchange is one atomic step, but it needs both paths to exist and to lie on the same
  // filesystem; otherwise it fails and nothing has changed.
  if (::renameat2(AT_FDCWD, entry.path().c_str(), AT_FDCWD, target.path().c_str(), RENAME_EXCHANGE) != 0) {
    throw fs::filesystem_error("replace", entry.path(), target.path(), std::error_code(errno, std::generic_category()));
  }
}

// Moves the entries into `folder`, asking the resolver for taken names. An
// archive of the request itself is never replaced: that answer keeps both.
std::vector<FileURL> moveEntries(const std::vector<FileURL>& entries, const FileURL& folder, std::int64_t remaining,
                                 ConflictResolver& resolver, const RequestInputs& inputs, std::stop_token stop) {
  std::vector<FileURL> placed;
  const auto count = static_cast<std::int64_t>(entries.size());
  for (std::int64_t index = 0; index < count; ++index) {
    const FileURL& entry = entries[static_cast<std::size_t>(index)];
    const FileURL target = folder.appending(entry.lastPathComponent(), entry.isDirectory());
    // The third-from-last argument counts the items still to come, taking each later archive as
    // one because its entries are not known yet: the first of 3 entries with 2 archives left gives
    // 2 + 3 - 0 - 1 = 4.
    std::optional<FileURL> resolved = OutputPlacement::resolve(target, remaining + count - index - 1, resolver, stop);
    // A skipped entry stays in the scratch folder and is removed with it.
    if (!resolved) continue;
    // Getting the proposed path back although something is there means the answer was to replace
    // it; a different path means a new name was chosen.
    if (resolved->path() == target.path() && pathExists(resolved->path())) {
      if (inputs.contains(*resolved)) {
        const auto [base, extension] = splitName(target.lastPathComponent());
        // The directory flag is set again because the new name is built from plain strings.
        resolved = UniqueName::available(folder, base, extension).withDirectoryFlag(entry.isDirectory());
        moveWithoutReplacing(entry.path(), resolved->path());
      } else {
        replaceItem(entry, *resolved);
      }
    } else {
      moveWithoutReplacing(entry.path(), resolved->path());
    }
    // The path actually used is kept, which may differ from the entry's own name.
    placed.push_back(*resolved);
  }
  return placed;
}

// Moves the whole scratch folder onto the first free folder name; it gets
// the mode any new folder of the user's would have.
FileURL moveWhole(const FileURL& scratch, const FileURL& folder, const std::string& name) {
  ::chmod(scratch.path().c_str(), 0777 & ~currentUmask());
  for (;;) {
    // Looked up afresh on each pass, so a name taken by someone else in the meantime leads to the
    // next one. The loop ends with a completed move or with an error other than a taken name.
    const FileURL destination = OutputPlacement::uniqueDirectory(folder, name);
    const std::error_code error = tryMoveWithoutReplacing(scratch.path(), destination.path());
    if (!error) return destination;
    // Taken between the look and the move: try the next free name.
    if (error != std::errc::file_exists && error != std::errc::directory_not_empty) {
      throw fs::filesystem_error("move", scratch.path(), destination.path(), error);
    }
  }
}

}  // namespace

// Derived from std::runtime_error and not thrown as an ExecutionError, so execute records it
// against this one archive and goes on with the next.
ExtractExecutor::PasswordGivenUp::PasswordGivenUp() : std::runtime_error(L10n::string("archive.password.tooMany")) {}

// Lists only the top level. The names passed over are the bookkeeping macOS adds to archives; they
// are left out of the list but not deleted, so they do not count when execute checks for a single
// entry.
std::vector<FileURL> ExtractExecutor::entries(const FileURL& folder) {
  std::vector<FileURL> result;
  for (const auto& child : fs::directory_iterator(folder.path())) {
    const std::string name = child.path().filename().string();
    if (name == "__MACOSX" || name == ".DS_Store" || name.rfind("._", 0) == 0) continue;
    // is_directory() follows links, so a link to a folder is excluded explicitly and is handled as
    // a plain item.
    result.push_back(FileURL::path(child.path().string(), child.is_directory() && !child.is_symlink()));
  }
  return OutputPlacement::sorted(std::move(result));
}

// Only a wrong password raises the count, not the first request for one. An archive that asks and
// then refuses gets three prompts: the refusals bring the count to 1, 2 and 3, and the third
// throws without asking again.
std::string ExtractExecutor::nextPassword(const FileURL& archive, const ArchiveServiceError& error, int& refused,
                                          const ExecutionContext& context, std::stop_token stop) {
  if (error.kind() == ArchiveServiceError::Kind::wrongPassword && ++refused >= 3) throw PasswordGivenUp();
  std::optional<std::string> password;
  if (context.panels) {
    password = context.panels->promptPassword(
        L10n::format("archive.password.title %@", archive.lastPathComponent()),
        L10n::string(refused > 0 ? "archive.password.wrong" : "archive.password.message"), stop);
  }
  // A closed prompt, or no panels to ask with, cancels the whole request and not just this
  // archive, because execute passes ExecutionError on.
  if (!password) throw ExecutionError::cancelled();
  return std::move(*password);
}

// Tries again only after a password problem, each time with the newly entered password; every
// other error leaves the loop.
ArchiveExtraction ExtractExecutor::extract(const FileURL& archive, const FileURL& scratch,
                                           const ExecutionContext& context, std::stop_token stop) const {
  ArchiveService::ExtractOptions options;
  if (const auto tool = context.tools[ExternalToolID::sevenZip]) options.sevenZip = tool->executable();
  options.timeout = extractionTimeout;
  // Lives outside the loop so that the refusals add up over the tries for one archive, and starts
  // at 0 for the next.
  int refused = 0;
  for (;;) {
    try {
      return ArchiveService::extract(archive, scratch, options, stop);
    } catch (const ArchiveServiceError& error) {
      using Kind = ArchiveServiceError::Kind;
      if (error.kind() == Kind::passwordRequired || error.kind() == Kind::wrongPassword) {
        // What the failed try had unpacked must go first, or it would mix with the output of the
        // next one.
        removeQuietly(scratch.path());
        options.password = nextPassword(archive, error, refused, context, stop);
        continue;
      }
      if (error.kind() == Kind::toolRequired) {
        const bool install = context.panels && context.panels->confirm(
                                                   L10n::string("archive.needsSevenZip.title"),
                                                   L10n::string("archive.needsSevenZip.message"),
                                                   L10n::string("archive.needsSevenZip.install"), false, stop);
        // The hook is posted to the main context instead of being called on this thread. Nothing
        // waits for an installation: the error is rethrown below, so this archive fails either
        // way.
        if (install && openTools_) postToMainContext(openTools_);
      }
      throw;
    }
  }
}

// Returning nothing means execute builds its own feedback: no offer was possible, the user
// declined, or the companion could not take the archives.
std::optional<ActionFeedback> ExtractExecutor::offerCompanion(const std::vector<FileURL>& failed,
                                                              const ExecutionContext& context,
                                                              std::stop_token stop) const {
  // The companion is offered only where it is installed: asking to open the
  // archives in an application the user cannot have would hold the result
  // for an answer that leads nowhere.
  if (!companions_ || failed.empty() || !context.panels || !companions_->isInstalled(CompanionApp::bundlet)) {
    return std::nullopt;
  }
  const auto count = static_cast<std::int64_t>(failed.size());
  if (!context.panels->confirm(L10n::string("companion.bundlet.offer.title"),
                               L10n::format("companion.bundlet.offer.message %lld", count),
                               L10n::string("companion.bundlet.offer.open"), false, stop)) {
    return std::nullopt;
  }
  const CompanionLaunchOutcome outcome = companions_->perform(CompanionRequest::extractArchives(failed));
  switch (outcome.kind) {
    case CompanionLaunchOutcome::Kind::deepLinkOpened:
    case CompanionLaunchOutcome::Kind::launchedOnly:
      return ActionFeedback::success("companion.bundlet.handedOff", count);
    // Still possible after the check above, because the application may have been removed while
    // the question was open.
    case CompanionLaunchOutcome::Kind::notInstalled:
      return ActionFeedback::error(L10n::string("companion.bundlet.notInstalled"));
    case CompanionLaunchOutcome::Kind::unsupported:
    case CompanionLaunchOutcome::Kind::failed:
      break;
  }
  return std::nullopt;
}

namespace {

// Why `archive` was not unpacked into `folder`. The hidden scratch folder the
// archive is unpacked into first is not the user's: when the drive refused
// it, a read-only or full drive is told by the drive's and the archive's
// names, anything else by the folder's. A drive without the room the
// contents take is told the same way, with the room they need when the
// archive says it (a compressed tar tells its members' sizes one by one)
// and the room there was.
std::string extractionFailure(const FileURL& archive, const FileURL& folder, const std::exception& error) {
  // Null for errors of other types, such as a failed move or PasswordGivenUp, which then take the
  // general wording at the end.
  const auto* failed = dynamic_cast<const ArchiveServiceError*>(&error);
  if (failed && failed->kind() == ArchiveServiceError::Kind::notEnoughSpace) {
    std::optional<std::int64_t> needed;
    if (failed->needed() > 0) {
      // A need of 0 means the size is unknown and is left out. A value above INT64_MAX is capped,
      // since the cast would otherwise make it negative.
      needed = static_cast<std::int64_t>(std::min<std::uint64_t>(failed->needed(), INT64_MAX));
    }
    // The room it had, before what it unpacked went again.
    if (auto text = noRoomText(folder.path(), archive.lastPathComponent(), needed, failed->available())) {
      return std::move(*text);
    }
  }
  if (failed && failed->kind() == ArchiveServiceError::Kind::destinationNotWritable) {
    // The error tells only that the destination refused the write, so the folder is examined again
    // here to find out whether the drive is the cause.
    const std::error_code problem = folderWriteProblem(folder.path());
    if (auto text = driveProblemText(problem, folder.path(), archive.lastPathComponent())) return std::move(*text);
    return L10n::format("error.archive %@ %@", archive.lastPathComponent(),
                        L10n::format("archive.error.destinationNotWritable %@", folder.lastPathComponent()));
  }
  return L10n::format("error.archive %@ %@", archive.lastPathComponent(), reasonOf(error));
}

}  // namespace

ActionOutcome ExtractExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                       std::stop_token stop) const {
  const std::vector<FileURL> archives = OutputPlacement::sorted(request.inputURLs());
  if (archives.empty()) throw ExecutionError::noInput();

  // A local copy, because a parameter may turn "to" into one of the other modes for this request
  // alone.
  Mode mode = mode_;
  std::optional<FileURL> chosenFolder;
  // The target is settled once, before anything is unpacked, and holds for all archives. With a
  // stored location or a folder picked in the panel the mode remains "to", which the choice
  // between entries and a whole folder relies on further down.
  if (mode == Mode::to) {
    const std::string* word = request.parameter ? request.parameter->asOption() : nullptr;
    const UUID* location = request.parameter ? request.parameter->asLocation() : nullptr;
    if (word != nullptr && *word == "here") {
      mode = Mode::here;
    } else if (word != nullptr && *word == "sameFolder") {
      mode = Mode::sameFolder;
    } else if (location != nullptr) {
      if (context.resolveLocation) chosenFolder = context.resolveLocation(*location);
      if (!chosenFolder) throw ExecutionError::locationUnavailable();
    } else {
      if (context.panels) chosenFolder = context.panels->chooseDirectory(L10n::string("archive.extractTo.title"), stop);
      if (!chosenFolder) throw ExecutionError::cancelled();
    }
  }

  const RequestInputs inputs(archives);

  ConflictResolver resolver(context);
  ActionResult result;
  std::int64_t skipped = 0;
  result.requestID = request.id;
  const auto total = static_cast<std::int64_t>(archives.size());
  for (std::int64_t index = 0; index < total; ++index) {
    checkCancellation(stop);
    const FileURL& archive = archives[static_cast<std::size_t>(index)];
    // Without a chosen folder each archive goes beside itself, so one request can write into
    // several folders.
    const FileURL folder = chosenFolder ? chosenFolder->withDirectoryFlag(true) : archive.deletingLastPathComponent();
    // Asked for by the target folder: the exchange in replaceItem works only when scratch and
    // target share a filesystem.
    const FileURL scratch = ScratchLedger::scratchURL(folder, {}, true);
    // Runs at the end of each pass, whether it succeeded, failed or is being cancelled. It also
    // removes an item the user chose to replace, which the exchange left in the scratch folder. It
    // holds references, so it has to be declared after the scratch path it uses.
    struct CleanUp {
      const FileURL& scratch;
      const ExecutionContext& context;
      std::int64_t done, total;
      ~CleanUp() {
        removeQuietly(scratch.path());
        if (context.reportProgress) context.reportProgress(done, total);
      }
    } cleanUp{scratch, context, index + 1, total};

    try {
      const ArchiveExtraction extraction = extract(archive, scratch, context, stop);
      const std::vector<FileURL> found = entries(scratch);
      const std::string name = ArchiveService::baseName(archive);
      std::vector<FileURL> placed;
      // "Here" places the entries themselves. "To" does so only for a single entry: an archive
      // "a.zip" with just "docs" gives "docs", while one with "docs" and "readme" gives a folder
      // named after the archive with both inside. "sameFolder" makes a folder even for one entry.
      if (mode == Mode::here || (mode == Mode::to && found.size() == 1)) {
        placed = moveEntries(found, folder, total - index - 1, resolver, inputs, stop);
      } else {
        placed = {moveWhole(scratch, folder, name)};
      }
      // Recorded only once the move is done, so an archive that fails midway is listed under
      // failures alone.
      result.succeeded.push_back(archive);
      result.outputURLs.insert(result.outputURLs.end(), placed.begin(), placed.end());
      result.warnings.insert(result.warnings.end(), extraction.warnings.begin(), extraction.warnings.end());
      skipped += extraction.unsafeSkipped;
    } catch (const ExecutionError&) {
      // Passed on ahead of the general handler, so that a cancelled prompt or conflict ends the
      // request and is not noted as one archive's failure.
      throw;
    } catch (const CancellationError&) {
      throw;
    } catch (const std::exception& error) {
      result.failures.push_back({archive, extractionFailure(archive, folder, error)});
    }
  }

  if (!result.outputURLs.empty() && context.workspace) context.workspace->revealInFinder(result.outputURLs);

  std::vector<FileURL> failed;
  for (const ActionFailure& failure : result.failures) {
    if (failure.url) failed.push_back(*failure.url);
  }
  ActionOutcome outcome;
  // The feedback alone changes when the companion takes over; the result still lists these
  // archives as failures.
  outcome.feedback = offerCompanion(failed, context, stop);
  if (!outcome.feedback) {
    const auto succeeded = static_cast<std::int64_t>(result.succeeded.size());
    const auto failures = static_cast<std::int64_t>(result.failures.size());
    // Members left out make the notice a partial one, which says how many.
    const std::optional<std::string> detail =
        skipped > 0 ? std::optional(ArchiveExtraction{{}, skipped}.summary()) : std::nullopt;
    // Three archives with one failure give a partial notice of 2 and 1. Three unpacked archives
    // with 4 members left out also give a partial one, with 0 failures and the detail.
    if (failures == 0 && skipped == 0) {
      outcome.feedback = ActionFeedback::success("feedback.extracted", succeeded);
    } else if (succeeded > 0) {
      outcome.feedback = ActionFeedback::partial("feedback.extracted", succeeded, failures, detail);
    } else {
      // Members are counted as skipped only for archives that succeeded, so with no success there
      // must be a failure and front() has an element.
      outcome.feedback = ActionFeedback::error(result.failures.front().reason);
    }
  }
  outcome.result = std::move(result);
  return outcome;
}

}  // namespace palvex
