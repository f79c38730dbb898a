// What an outside tool prints when asked for its version: the version read
// from the banner is a dotted number found in it.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view banner = fuzz::text(data, size);
  const auto version = ExternalToolManager::parseVersion(banner);
  if (!version) return 0;
  fuzz::check(!version->empty(), "a version is not empty");
  fuzz::check(version->find('.') != std::string::npos, "a version is dotted");
  for (const char c : *version) {
    fuzz::check(std::isdigit(static_cast<unsigned char>(c)) || c == '.', "a version is digits and dots");
  }
  fuzz::check(banner.find(*version) != std::string_view::npos, "the version is in the banner");
  return 0;
}
