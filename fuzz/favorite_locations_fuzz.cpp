// "favorite-locations.json", and the bookmark token each favourite may hold.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/core/channel/FavoriteLocations.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto document = fuzz::read<FavoriteLocations>(fuzz::text(data, size));
  if (!document) return 0;
  fuzz::checkRoundTrip(*document, "favourite locations read back unchanged");
  for (const auto& location : document->locations) {
    (void)location.choice();
    if (!location.bookmarkData) continue;
    // Bytes that are no bookmark are passed over, since the document itself is still readable. The
    // comparison is between optionals, so a token whose own data fails to read a second time also
    // fails the check.
    if (const auto bookmark = FolderBookmark::fromData(*location.bookmarkData))
      fuzz::check(FolderBookmark::fromData(bookmark->data()) == bookmark, "a bookmark's data reads back");
  }
  return 0;
}
