// The listing of the file manager extension's registered copies, as the
// system's tool prints it: every copy read has a path and one mark.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/pages/permissions/PermissionCommands.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto registrations = PermissionCommands::parseRegistrations(fuzz::text(data, size));
  for (const auto& registration : registrations) {
    fuzz::check(!registration.path.empty(), "a copy has a path");
    fuzz::check(registration.path.find_first_of("\n\r") == std::string::npos, "a path is one line");
  }
  return 0;
}
