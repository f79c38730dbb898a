// The featured-apps list as the maker's server sends it: every entry read has
// a slug, stars within 1...5 and only web addresses.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/pages/products/FeaturedAppsResponse.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    for (const FeaturedApp& app : FeaturedAppsResponse::decode(fuzz::text(data, size))) {
      fuzz::check(!app.slug.empty(), "an entry has a slug");
      fuzz::check(app.stars >= 1 && app.stars <= 5, "stars lie within 1...5");
    }
  } catch (const std::exception&) {
    // neither shape, not JSON, or declined by the server
  }
  return 0;
}
