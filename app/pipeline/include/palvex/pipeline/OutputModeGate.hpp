#pragma once

// Whether a batch writes new files beside its sources or puts each result in
// place of its source. Asked once per batch, before the first input is
// touched, by the executors that offer overwriting.

#include <cstdint>
#include <stop_token>

#include "palvex/pipeline/ExecutionContext.hpp"
#include "palvex/pipeline/OutputModeChoice.hpp"

namespace palvex::OutputModeGate {

// The context's output policy keepBoth or overwrite answers at once. Policy
// ask opens the output-mode window through the context's panels with the
// count and kind and blocks until it closes; an answer with `remember` set is
// handed to the context's rememberOutputMode first (when it is set). A
// dismissed window (or a stop) throws ExecutionError::cancelled().
// Runs on the request's thread.
OutputMode resolve(const ExecutionContext& context, std::int64_t count, OutputModeKind kind,
                   std::stop_token stop = {});

}  // namespace palvex::OutputModeGate
