/*
 * Fetches the list and the icons with blocking GET requests, each under its own size limit and the
 * shared time limits. A list failure is thrown to the caller, whereas an icon failure becomes
 * none, since a row can do without its picture. An empty endpoint stands for "no site" from the
 * build setting through to the load.
 */
#include "palvex/pages/products/LiveFeaturedAppsLoader.hpp"

#include "palvex/pages/products/FeaturedAppsResponse.hpp"
#include "palvex/platform/HTTPClient.hpp"
#include "palvex/support/Cancellation.hpp"

#ifndef PALVEX_FEATURED_APPS_SITE
#define PALVEX_FEATURED_APPS_SITE ""
#endif

namespace palvex {

LiveFeaturedAppsLoader::LiveFeaturedAppsLoader() : LiveFeaturedAppsLoader(endpointFor(configuredSite()), Limits()) {}

LiveFeaturedAppsLoader::LiveFeaturedAppsLoader(std::string endpoint, Limits limits)
    : endpoint_(std::move(endpoint)), limits_(limits) {}

std::string LiveFeaturedAppsLoader::configuredSite() { return PALVEX_FEATURED_APPS_SITE; }

std::string LiveFeaturedAppsLoader::endpointFor(const std::string& site) {
  // Must stay empty: a bare path would look like a configured endpoint to load().
  if (site.empty()) return {};
  std::string base = site;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/apps.php?exclude=palvex";
}

std::vector<FeaturedApp> LiveFeaturedAppsLoader::load(std::stop_token stop) {
  if (endpoint_.empty()) throw FeaturedAppsError(FeaturedAppsError::Kind::notConfigured);
  HTTPRequest request;
  request.url = endpoint_;
  request.maximumReplySize = limits_.maximumBodySize;
  request.idleTimeout = limits_.idleTimeout;
  request.totalTimeout = limits_.totalTimeout;
  // The status is not looked at: a body in either shape is the answer.
  const HTTPResponse response = HTTPClient::send(request, stop);
  return FeaturedAppsResponse::decode(response.body);
}

std::optional<std::string> LiveFeaturedAppsLoader::iconData(const std::string& url, std::stop_token stop) {
  // Checked again here, so no request is made for another kind of address, whoever calls.
  if (!safeWebURL(url)) return std::nullopt;
  HTTPRequest request;
  request.url = url;
  request.maximumReplySize = limits_.maximumIconSize;
  request.idleTimeout = limits_.idleTimeout;
  request.totalTimeout = limits_.totalTimeout;
  try {
    HTTPResponse response = HTTPClient::send(request, stop);
    // Unlike the list, an icon needs a 2xx status: an error page is no image.
    if (response.head.status < 200 || response.head.status > 299) return std::nullopt;
    // A member is not moved implicitly on return; without std::move the bytes would be copied.
    return std::move(response.body);
  } catch (const HTTPError&) {
    return std::nullopt;
  }
}

}  // namespace palvex
