#pragma once

// Reading the featured-apps list as the maker's server sends it. The body is
// JSON in one of two shapes: an object {"ok": bool, "apps": [entries]} (both
// keys optional: ok defaults to true, apps to none), or a bare array of
// entries. The status of the reply plays no part. An entry that cannot be
// read is left out alone; a body that is neither shape fails as a whole.
//
// Entry keys: "slug" (required string), "name_zh", "name_en", "intro_zh",
// "intro_en" (strings; the English ones default to the Chinese ones, those to
// ""), "icon", "homepage_zh", "homepage_en" (strings kept only as web URLs,
// see safeWebURL), "stars" (integer clamped to 1...5, default 5). A key with
// a value of the wrong type drops the entry; null counts as absent; other
// keys are ignored.

#include <stdexcept>
#include <string_view>
#include <vector>

#include "palvex/pages/products/FeaturedApp.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

class FeaturedAppsError : public std::runtime_error {
 public:
  enum class Kind {
    serverDeclined,  // the wrapped form with "ok" false
    notConfigured,   // this build names no server
  };
  explicit FeaturedAppsError(Kind kind);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

namespace FeaturedAppsResponse {

// The entries in the order received. Throws FeaturedAppsError(serverDeclined)
// or DecodingError (the body is neither shape, or is not JSON).
std::vector<FeaturedApp> decode(std::string_view body);

// One entry; throws DecodingError when it cannot be read.
FeaturedApp decodeEntry(const Json& entry);

}  // namespace FeaturedAppsResponse

}  // namespace palvex
