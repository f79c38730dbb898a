#pragma once

// The requests the benchmarks hand the running program.

#include <optional>
#include <string>

#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/catalogue/Invocation.hpp"
#include "palvex/core/channel/RequestChannel.hpp"

namespace palvex::bench {

// A request for `action` on `context` with a fresh identifier, made now (in
// whole seconds), from the source version "bench".
ActionRequest makeRequest(const std::string& action, PalvexContext context,
                          std::optional<InvocationParameter> parameter = std::nullopt);

}  // namespace palvex::bench
