#include "palvex/executors/transfer/TrashExecutor.hpp"

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

struct Trashed {
  FileURL original;
  FileURL landed;  // "<trash>/files/<name>"
};

// Puts the items back, newest first, each through the Trash that holds it
// (Trash::holding), which never replaces an entry that
// took its old name meanwhile. Goes on past an item that cannot go back and
// then names the first such item.
void putBack(const std::vector<Trashed>& items) {
  std::optional<std::string> stuck;
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    const std::filesystem::path landed = item->landed.path();
    try {
      Trash::holding(landed).restore(landed);
    } catch (const std::exception& error) {
      Log::file().error("Cannot put a trashed item back", error);
      if (!stuck) stuck = item->original.lastPathComponent();
    }
  }
  if (stuck) throw std::runtime_error(L10n::format("trash.undo.notPutBack %@", *stuck));
}

// Why `item` stayed where it was: a full drive (its Trash's record or
// folders could not be written) by the item's and the drive's names, anything
// else in the system's words.
std::string failureReason(const FileURL& item, std::error_code code) {
  if (code == std::errc::no_space_on_device || code == std::error_code(EDQUOT, std::generic_category())) {
    if (auto drive = driveNameOf(item.deletingLastPathComponent().path())) {
      return L10n::format("trash.error.driveFull %@ %@", lossyUTF8(item.lastPathComponent()), *drive);
    }
  }
  return code.message();
}

}  // namespace

ActionOutcome TrashExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                     std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const bool confirmed =
      context.panels->confirm(L10n::format("trash.confirm.title %lld", static_cast<long long>(inputs.size())),
                              L10n::string("trash.confirm.message"), L10n::string("trash.confirm.button"), true, stop);
  checkCancellation(stop);
  if (!confirmed) throw ExecutionError::cancelled();

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  std::vector<Trashed> trashed;
  bool everyLandingKnown = true;
  for (const FileURL& input : inputs) {
    checkCancellation(stop);
    try {
      const std::optional<FileURL> landed = context.trash(input, input);
      outcome.result.succeeded.push_back(input);
      if (landed) {
        trashed.push_back({input, *landed});
      } else {
        everyLandingKnown = false;
      }
    } catch (const std::system_error& error) {
      outcome.result.failures.push_back({input, failureReason(input, error.code())});
    } catch (const std::exception& error) {
      outcome.result.failures.push_back({input, error.what()});
    }
  }

  const auto succeeded = static_cast<std::int64_t>(outcome.result.succeeded.size());
  const auto failed = static_cast<std::int64_t>(outcome.result.failures.size());
  if (succeeded == 0 && failed > 0) {
    outcome.feedback = ActionFeedback::error(outcome.result.failures.front().reason);
  } else if (failed > 0) {
    outcome.feedback = ActionFeedback::partial("feedback.trashed", succeeded, failed);
  } else if (everyLandingKnown) {
    context.panels->offerUndo("feedback.trashed", succeeded, [items = std::move(trashed)] { putBack(items); });
  } else {
    outcome.feedback = ActionFeedback::success("feedback.trashed", succeeded);
  }
  return outcome;
}

}  // namespace palvex
