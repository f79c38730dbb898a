#include "palvex/pages/locations/LocationPaths.hpp"

namespace palvex::LocationPaths {

std::string abbreviated(std::string_view path, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || home == "/" || !path.starts_with(home)) return std::string(path);
  const std::string_view rest = path.substr(home.size());
  // Only whole components: "/home/alice2" does not begin with the folder
  // "/home/alice".
  if (!rest.empty() && rest.front() != '/') return std::string(path);
  return "~" + std::string(rest);
}

}  // namespace palvex::LocationPaths
