#pragma once

// The run both clipboard executors share: one line per input, written to the
// context's clipboard, and the notice. The clipboard holds text: a line that
// is not valid UTF-8 would arrive changed (U+FFFD for its bad bytes), so its
// input fails with "copy.error.notUTF8 %@" instead and the others are copied
// (a partial notice); when every input fails, nothing is written and the
// notice is the first failure.

#include <functional>
#include <string>

#include "palvex/pipeline/ActionOutcome.hpp"
#include "palvex/pipeline/ExecutionContext.hpp"

namespace palvex::files {

ActionOutcome copyLines(const ActionRequest& request, const ExecutionContext& context, const std::string& feedbackKey,
                        const std::function<std::string(const FileURL&)>& line);

}  // namespace palvex::files
