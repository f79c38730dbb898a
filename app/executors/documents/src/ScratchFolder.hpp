#pragma once

// The private scratch folder of one request or one input: a new folder
// "palvex-<purpose>-XXXXXX" made by mkdtemp (mode 0700) in $TMPDIR when that
// is an absolute path, else /tmp, and removed with everything in it when the
// holder goes, on every way out.

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "palvex/support/FileURL.hpp"

namespace palvex::documents {

class ScratchFolder {
 public:
  // Throws std::system_error when the folder cannot be made.
  explicit ScratchFolder(std::string_view purpose) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base == '/' ? std::string(base) : std::string("/tmp")) + "/palvex-" +
                          std::string(purpose) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    url_ = FileURL::path(pattern, true);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(url_.path(), ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const FileURL& url() const { return url_; }

 private:
  FileURL url_;
};

}  // namespace palvex::documents
