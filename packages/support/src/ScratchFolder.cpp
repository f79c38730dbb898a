#include "palvex/support/ScratchFolder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "palvex/support/FileSystem.hpp"

namespace palvex {

ScratchFolder::ScratchFolder(std::string_view purpose) {
  // A relative $TMPDIR would put the folder wherever the program happens to
  // run; only an absolute one is taken.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && *base == '/' ? std::string(base) : std::string("/tmp")) + "/palvex-" +
                        std::string(purpose) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() { removeQuietly(path_); }

}  // namespace palvex
