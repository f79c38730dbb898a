/*
 * Lists the first archive of the request and gives the panel its totals, the leading top-level
 * names and a count of the rest. Listing runs in a loop: a password error goes to
 * ExtractExecutor::nextPassword, whose answer is stored in the options for the next try, until a
 * listing succeeds or an exception ends the loop. Listing errors and a given-up password become
 * archiveFailed with the archive's name. The outcome names no output URLs.
 */
#include "palvex/executors/documents/ArchiveInfoExecutor.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "palvex/support/Error.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/ExtractExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex {

ActionOutcome ArchiveInfoExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                           std::stop_token stop) const {
  // Only the first archive is inspected, in the order the request holds them.
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const FileURL& archive = inputs.front();
  checkCancellation(stop);

  ArchiveService::ListOptions options;
  if (const auto tool = context.tools[ExternalToolID::sevenZip]) options.sevenZip = tool->executable();
  options.timeout = listingTimeout;
  ArchiveInfo info;
  // Declared outside the loop like the options, so the count and the last password carry over from
  // one try to the next.
  int refused = 0;
  for (;;) {
    std::optional<ArchiveServiceError> sealed;
    try {
      info = ArchiveService::list(archive, options, stop);
      break;
    } catch (const CancellationError&) {
      // Passed on ahead of the general handler, so a stop leaves as a cancellation and not as an
      // archive failure.
      throw;
    } catch (const ArchiveServiceError& error) {
      // Names that are encrypted take the password, asked as extraction asks.
      using Kind = ArchiveServiceError::Kind;
      if (error.kind() != Kind::passwordRequired && error.kind() != Kind::wrongPassword) {
        throw ExecutionError::archiveFailed(archive.lastPathComponent(), error.what());
      }
      // The caught error ends with its handler, so a copy is kept for the call below.
      sealed = error;
    } catch (const std::exception& error) {
      throw ExecutionError::archiveFailed(archive.lastPathComponent(), reasonOf(error));
    }
    try {
      options.password = ExtractExecutor::nextPassword(archive, *sealed, refused, context, stop);
    } catch (const ExtractExecutor::PasswordGivenUp& error) {
      throw ExecutionError::archiveFailed(archive.lastPathComponent(), error.what());
    }
  }

  std::vector<std::string> lines;
  lines.push_back(L10n::format("archive.info.summary %lld %lld %@", info.fileCount(), info.folderCount(),
                               ToolNote::formatByteCount(info.totalSize())));
  const std::vector<std::string> names = info.topLevelNames();
  const auto total = static_cast<std::int64_t>(names.size());
  // Both bounds matter: a short list ends at total, a long one at shownNames. If shownNames were
  // 10, 12 names would give 10 lines and a last one for 2 more.
  for (std::int64_t index = 0; index < total && index < shownNames; ++index) {
    lines.push_back(names[static_cast<std::size_t>(index)]);
  }
  if (total > shownNames) lines.push_back(L10n::format("archive.info.more %lld", total - shownNames));

  // Without panels the archive is still listed, and the request succeeds with nothing shown.
  if (context.panels) {
    context.panels->presentResult(archive.lastPathComponent(), lines, std::nullopt, std::nullopt, stop);
  }

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {archive};
  return outcome;
}

}  // namespace palvex
