#pragma once

// The executors of the archive, document and PDF actions, for the
// application's registry.

#include <memory>
#include <optional>
#include <vector>

#include "palvex/executors/documents/ExtractExecutor.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/CompanionAppRegistry.hpp"

namespace palvex {

// "file.compress", "archive.extractHere", "archive.extractToFolder",
// "archive.extractTo", "archive.info", "document.convert", "document.toPDF",
// "pdf.batchCompress", "pdf.merge", "image.toPDF" and "media.transcribe". The extract actions offer failed
// archives to the companion of `companions` and open the external-tools page
// through `openTools` when an archive needs 7-Zip.
std::vector<std::shared_ptr<const ActionExecutor>> documentExecutors(std::optional<CompanionAppRegistry> companions,
                                                                     ExtractExecutor::OpenToolsHook openTools);

}  // namespace palvex
