#pragma once

// The one error of the archive service: creation, extraction and listing.
// what() is the user-visible sentence from the "archive.error.*" texts; a
// file is named by its last path component. Two errors are equal when kind
// and payload are equal.

#include <stdexcept>
#include <string>

#include "palvex/support/FileURL.hpp"

namespace palvex {

class ArchiveServiceError : public std::runtime_error {
 public:
  enum class Kind {
    unsupported,             // url: not an archive we open
    toolFailed,              // tool, detail
    timedOut,                // tool
    destinationNotWritable,  // url: the folder (or archive) that cannot be written
    passwordRequired,        // url: the archive
    wrongPassword,           // url: the archive
    toolRequired,            // tool: the display name of the missing tool ("7-Zip")
  };

  static ArchiveServiceError unsupported(FileURL archive) { return {Kind::unsupported, std::move(archive), {}, {}}; }
  static ArchiveServiceError toolFailed(std::string tool, std::string detail) {
    return {Kind::toolFailed, {}, std::move(tool), std::move(detail)};
  }
  static ArchiveServiceError timedOut(std::string tool) { return {Kind::timedOut, {}, std::move(tool), {}}; }
  static ArchiveServiceError destinationNotWritable(FileURL folder) {
    return {Kind::destinationNotWritable, std::move(folder), {}, {}};
  }
  static ArchiveServiceError passwordRequired(FileURL archive) {
    return {Kind::passwordRequired, std::move(archive), {}, {}};
  }
  static ArchiveServiceError wrongPassword(FileURL archive) {
    return {Kind::wrongPassword, std::move(archive), {}, {}};
  }
  static ArchiveServiceError toolRequired(std::string name) { return {Kind::toolRequired, {}, std::move(name), {}}; }

  Kind kind() const { return kind_; }
  const FileURL& url() const { return url_; }            // unsupported ... wrongPassword
  const std::string& tool() const { return tool_; }      // toolFailed, timedOut, toolRequired
  const std::string& detail() const { return detail_; }  // toolFailed

  bool operator==(const ArchiveServiceError& other) const {
    return kind_ == other.kind_ && url_ == other.url_ && tool_ == other.tool_ && detail_ == other.detail_;
  }

 private:
  ArchiveServiceError(Kind kind, FileURL url, std::string tool, std::string detail);
  static std::string describe(Kind kind, const FileURL& url, const std::string& tool, const std::string& detail);

  Kind kind_;
  FileURL url_;
  std::string tool_;
  std::string detail_;
};

}  // namespace palvex
