#include "palvex/pipeline/UniqueName.hpp"

#include <sys/stat.h>

#include <string>

namespace palvex::UniqueName {

namespace {

bool pathExists(const FileURL& url) {
  struct stat info;
  return ::lstat(url.path().c_str(), &info) == 0;
}

}  // namespace

FileURL candidate(const FileURL& folder, std::string_view baseName, std::string_view pathExtension, long long n) {
  std::string name(baseName);
  if (n != 1) name += " " + std::to_string(n);
  if (!pathExtension.empty()) {
    name += ".";
    name += pathExtension;
  }
  return folder.appending(name);
}

FileURL available(const FileURL& folder, std::string_view baseName, std::string_view pathExtension) {
  for (long long n = 1;; ++n) {
    FileURL url = candidate(folder, baseName, pathExtension, n);
    if (!pathExists(url)) return url;
  }
}

}  // namespace palvex::UniqueName
