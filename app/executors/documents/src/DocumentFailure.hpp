#pragma once

// How the document executors end one input that threw, called from inside a
// `catch (...)`: a failed tool run becomes that input's failure with the
// run's own words, a full or read-only drive where the `output` was being
// written its failure in words that name the drive and the output (with the
// bytes it `needs`, when known), any other error its failure with the file's
// name; other execution errors (a cancelled conflict) and a stop end the
// request.

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::DocumentFailure {

inline void record(const FileURL& source, std::vector<ActionFailure>& failures,
                   const std::optional<FileURL>& output = std::nullopt,
                   std::optional<std::int64_t> needs = std::nullopt) {
  try {
    throw;
  } catch (const ExecutionError& error) {
    if (error.errorCase() != ExecutionError::Case::toolFailed) throw;
    failures.push_back({source, lossyUTF8(error.what())});
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    if (output) {
      const FileURL folder = output->deletingLastPathComponent();
      if (auto text = driveProblemText(error, folder.path(), output->lastPathComponent(), needs)) {
        failures.push_back({source, std::move(*text)});
        return;
      }
    }
    failures.push_back({source, L10n::format("error.document %@ %@", lossyUTF8(source.lastPathComponent()),
                                             lossyUTF8(error.what()))});
  }
}

}  // namespace palvex::DocumentFailure
