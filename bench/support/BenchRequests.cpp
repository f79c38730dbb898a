/*
 * Builds the request a benchmark submits; the context and parameter arrive by value so they can be
 * moved into it, and a random identifier tells repeated requests for one action apart.
 */
#include "BenchRequests.hpp"

#include <chrono>
#include <utility>

#include "palvex/support/UUID.hpp"

namespace palvex::bench {

ActionRequest makeRequest(const std::string& action, PalvexContext context,
                          std::optional<InvocationParameter> parameter) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = ActionID(action);
  request.context = std::move(context);
  request.parameter = std::move(parameter);
  request.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  request.sourceVersion = "bench";
  return request;
}

}  // namespace palvex::bench
