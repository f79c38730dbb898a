#include "palvex/pipeline/UniqueName.hpp"

#include <string>

#include "palvex/support/FileSystem.hpp"

namespace palvex::UniqueName {

FileURL candidate(const FileURL& folder, std::string_view baseName, std::string_view pathExtension, long long n) {
  std::string ending = n != 1 ? " " + std::to_string(n) : std::string();
  if (!pathExtension.empty()) {
    ending += ".";
    ending += pathExtension;
  }
  // A name holds at most 255 bytes: in a numbered name the base name gives
  // way so that the number and the extension stay, cut where no UTF-8
  // character is split. The name itself (n = 1) is left as it was given, and
  // an extension too long to leave any room keeps the base name whole.
  std::string_view base = baseName;
  if (n != 1 && base.size() + ending.size() > maxNameLength && ending.size() < maxNameLength) {
    std::size_t cut = maxNameLength - ending.size();
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base = base.substr(0, cut);
  }
  return folder.appending(std::string(base) + ending);
}

FileURL available(const FileURL& folder, std::string_view baseName, std::string_view pathExtension) {
  for (long long n = 1;; ++n) {
    FileURL url = candidate(folder, baseName, pathExtension, n);
    if (!pathExists(url.path())) return url;
  }
}

}  // namespace palvex::UniqueName
