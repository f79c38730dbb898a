#pragma once

// The featured-apps list from the maker's server: one GET of
// "<site>/api/apps.php?exclude=palvex" over the shared HTTP client, where
// <site> is the configured featured-apps site. Without a site the load fails
// at once with FeaturedAppsError(notConfigured).
//
// Bounds: the reply body and each icon at most 1 MiB; a request that receives
// nothing for 10 s, or takes longer than 30 s in all, fails. Any thread (the
// calls block).

#include <chrono>
#include <cstdint>
#include <string>

#include "palvex/pages/products/FeaturedAppsLoading.hpp"

namespace palvex {

class LiveFeaturedAppsLoader final : public FeaturedAppsLoading {
 public:
  struct Limits {
    std::uint64_t maximumBodySize = std::uint64_t{1} << 20;
    std::uint64_t maximumIconSize = std::uint64_t{1} << 20;
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(10);
    std::chrono::milliseconds totalTimeout = std::chrono::seconds(30);
  };

  // The configured site's list.
  LiveFeaturedAppsLoader();
  // The list at `endpoint` (a full URL; empty: not configured).
  explicit LiveFeaturedAppsLoader(std::string endpoint, Limits limits);

  // The endpoint for a site ("https://host"); empty for an empty site.
  static std::string endpointFor(const std::string& site);
  // The configured site; empty when the build names none.
  static std::string configuredSite();

  const std::string& endpoint() const { return endpoint_; }

  std::vector<FeaturedApp> load(std::stop_token stop) override;
  std::optional<std::string> iconData(const std::string& url, std::stop_token stop) override;

 private:
  std::string endpoint_;
  Limits limits_;
};

}  // namespace palvex
