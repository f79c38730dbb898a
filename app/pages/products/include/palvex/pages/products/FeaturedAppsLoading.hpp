#pragma once

// Where the featured-apps page gets its list and its icons. Both calls block
// and are made on a worker thread; a stop ends them with CancellationError.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/pages/products/FeaturedApp.hpp"

namespace palvex {

class FeaturedAppsLoading {
 public:
  virtual ~FeaturedAppsLoading() = default;
  // The entries in the server's order; throws what went wrong.
  virtual std::vector<FeaturedApp> load(std::stop_token stop) = 0;
  // The bytes of an icon at `url` (a web URL), or none when it cannot be
  // fetched or is too large. Never throws but CancellationError.
  virtual std::optional<std::string> iconData(const std::string& url, std::stop_token stop) = 0;
};

}  // namespace palvex
