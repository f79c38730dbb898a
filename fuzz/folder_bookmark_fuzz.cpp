// A favourite's bookmark token as raw bytes (the document holds it in base64).

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/core/channel/FavoriteLocations.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bookmark = FolderBookmark::fromData(Bytes(data, data + size));
  if (!bookmark) return 0;
  fuzz::check(FolderBookmark::fromData(bookmark->data()) == bookmark, "a bookmark's data reads back");
  return 0;
}
