#pragma once

// The three extract actions. Each archive is unpacked by the archive service
// into a hidden scratch folder (".palvex-extract-<UUID>") inside its
// destination folder, asking for a password when the archive needs one (three
// refused passwords give up), then placed: entry by entry beside the archive
// ("here"), as one new folder named after the archive ("sameFolder"), or in a
// chosen folder ("to": one entry on its own, several as a new folder). When
// archives failed and the companion registry is known, the user may hand them
// to the companion archive application. Members the service left out as
// unsafe become the result's warnings, and the notice says how many.

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/CompanionAppRegistry.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/services/archive/ArchiveExtraction.hpp"
#include "palvex/services/archive/ArchiveServiceError.hpp"

namespace palvex {

class ExtractExecutor final : public ActionExecutor {
 public:
  enum class Mode { here, sameFolder, to };

  // Thrown after the third refused password of one archive; its text is
  // "archive.password.tooMany".
  class PasswordGivenUp : public std::runtime_error {
   public:
    PasswordGivenUp();
  };

  // Opens the external-tools page; runs on the main thread.
  using OpenToolsHook = std::function<void()>;

  // Seconds one unpacking attempt may take.
  static constexpr double extractionTimeout = 900;

  ExtractExecutor(ActionID actionID, Mode mode, std::optional<CompanionAppRegistry> companions = std::nullopt,
                  OpenToolsHook openTools = {})
      : actionID_(std::move(actionID)), mode_(mode), companions_(std::move(companions)),
        openTools_(std::move(openTools)) {}

  ActionID actionID() const override { return actionID_; }
  int maxConcurrency() const override { return 1; }
  bool readsTools() const override { return true; }
  Mode mode() const { return mode_; }

  // Throws ExecutionError: noInput, locationUnavailable, cancelled (the folder,
  // password or conflict prompt dismissed; what was placed before stays);
  // CancellationError before an archive when stopped. Every other problem
  // with one archive is a failure of that archive and the batch goes on.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // The password to try after `error` (passwordRequired or wrongPassword)
  // with `archive`, asked of the user; `refused` counts the wrong ones so
  // far and is raised here. Throws PasswordGivenUp at the third wrong one and
  // ExecutionError::cancelled() when the prompt is dismissed (or there is no
  // one to ask). Blocks the worker while the prompt is up.
  static std::string nextPassword(const FileURL& archive, const ArchiveServiceError& error, int& refused,
                                  const ExecutionContext& context, std::stop_token stop);

  // The folder's direct children, hidden ones included, without "__MACOSX",
  // ".DS_Store" and "._*", in natural order. Throws std::filesystem::filesystem_error.
  static std::vector<FileURL> entries(const FileURL& folder);

 private:
  ArchiveExtraction extract(const FileURL& archive, const FileURL& scratch, const ExecutionContext& context,
                            std::stop_token stop) const;
  std::optional<ActionFeedback> offerCompanion(const std::vector<FileURL>& failed, const ExecutionContext& context,
                                               std::stop_token stop) const;

  ActionID actionID_;
  Mode mode_;
  std::optional<CompanionAppRegistry> companions_;
  OpenToolsHook openTools_;
};

}  // namespace palvex
