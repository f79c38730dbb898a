#pragma once

// "document.toPDF": turns each selected office document into a PDF beside it
// with the office suite's soffice program, run without a window, one
// document after the other. The runs of one request share a fresh office
// profile in a private scratch folder ("palvex-office-…", made with mkdtemp
// in the temporary folder and removed on every way out); soffice writes each
// PDF there and the executor copies it into place. The PDF a run is expected
// to write is deleted before the run, so a failed run is never credited with
// an earlier run's file. No PDF ever takes the place of a file of the
// request (" (converted)" when the name would be the source's own).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palvex/executors/documents/OfficeLocator.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class DocumentToPDFExecutor final : public ActionExecutor {
 public:
  // Finds soffice; called once per request that has inputs.
  using Locate = std::function<std::optional<FileURL>()>;

  // Seconds one conversion may take; then soffice's process group is ended.
  static constexpr double defaultTimeout = 600;

  explicit DocumentToPDFExecutor(Locate locate = OfficeLocator{}, double timeout = defaultTimeout)
      : locate_(std::move(locate)), timeout_(timeout) {}

  ActionID actionID() const override { return ActionID("document.toPDF"); }
  int maxConcurrency() const override { return 1; }

  // soffice's arguments (without the program): "-env:UserInstallation=" and
  // the profile folder's file URI ending in "/", "--headless",
  // "--norestore", "--nologo", "--convert-to", "pdf", "--outdir", the scratch
  // folder's path, the source's path.
  static std::vector<std::string> arguments(const FileURL& source, const FileURL& scratch, const FileURL& profile);

  // Throws ExecutionError: noInput (soffice not looked for);
  // applicationNotFound("LibreOffice") when soffice is not found or not an
  // executable file (nothing made then); cancelled at a conflict (PDFs
  // already written stay). std::system_error when the scratch folder cannot
  // be made. CancellationError before an input when stopped. A failed
  // conversion is a failure of that input.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  Locate locate_;
  double timeout_;
};

}  // namespace palvex
