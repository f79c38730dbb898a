#pragma once

// What the file-information window shows of one item. The information
// executor fills it; the window draws it.

#include <cstdint>
#include <optional>
#include <string>

#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

struct FileInfo {
  FileURL url;
  std::string name;                      // display name
  std::string kind;                      // the item's kind, in the user's language
  std::optional<std::int64_t> size;      // bytes; none when it could not be read
  std::optional<std::int64_t> itemCount; // items inside a folder; none for files
  std::optional<Date> created;
  std::optional<Date> modified;
  std::string path;

  bool operator==(const FileInfo&) const = default;
};

}  // namespace palvex
