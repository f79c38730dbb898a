#pragma once

// How the document executors end one input that threw, called from inside a
// `catch (...)`: a failed tool run becomes that input's failure with the
// run's own words, any other error its failure with the file's name; other
// execution errors (a cancelled conflict) and a stop end the request.

#include <exception>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::DocumentFailure {

inline void record(const FileURL& source, std::vector<ActionFailure>& failures) {
  try {
    throw;
  } catch (const ExecutionError& error) {
    if (error.errorCase() != ExecutionError::Case::toolFailed) throw;
    failures.push_back({source, lossyUTF8(error.what())});
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    failures.push_back({source, L10n::format("error.document %@ %@", lossyUTF8(source.lastPathComponent()),
                                             lossyUTF8(error.what()))});
  }
}

}  // namespace palvex::DocumentFailure
