#pragma once

// The run both clipboard executors share: one line per input, written to the
// context's clipboard, and the success notice.

#include <functional>
#include <string>

#include "palvex/pipeline/ActionOutcome.hpp"
#include "palvex/pipeline/ExecutionContext.hpp"

namespace palvex::files {

ActionOutcome copyLines(const ActionRequest& request, const ExecutionContext& context, const std::string& feedbackKey,
                        const std::function<std::string(const FileURL&)>& line);

}  // namespace palvex::files
