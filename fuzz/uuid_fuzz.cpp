// Identifiers in request files, documents and queue file names.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "palvex/support/UUID.hpp"

using namespace palvex;

// Checks accepted text two ways: its printed form must match the whole upper-cased input, and must
// parse back to an equal identifier.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::text(data, size);
  const auto id = UUID::parse(input);
  if (!id) return 0;
  std::string upper(input);
  // Goes through unsigned char because toupper is undefined for negative values other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  fuzz::check(id->string() == upper, "an identifier prints as its text in upper case");
  fuzz::check(UUID::parse(id->string()) == id, "a printed identifier reads back");
  return 0;
}
