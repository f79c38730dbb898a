#pragma once

// The one error of the archive service: creation, extraction and listing.
// what() is the user-visible sentence from the "archive.error.*" texts: the
// cause in the user's words (a file named by its last path component, sizes
// as people read them), never a program's name or its raw messages, which
// stay in detail() for whoever needs them. Callers name the archive the
// sentence is about. Two errors are equal when kind and payload are equal.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "palvex/support/FileURL.hpp"

namespace palvex {

class ArchiveServiceError : public std::runtime_error {
 public:
  enum class Kind {
    unsupported,             // url: not an archive we open
    toolFailed,              // tool, detail: an archiving program (or our own writer) failed
    timedOut,                // tool
    destinationNotWritable,  // url: the folder (or archive) that cannot be written
    passwordRequired,        // url: the archive
    wrongPassword,           // url: the archive
    toolRequired,            // tool: the display name of the missing tool ("7-Zip")
    unreadable,              // url: the archive; tool, detail: what the reader said
    damaged,                 // url: the archive; detail: the member that failed its check, or empty when
                             // the archive itself did (its compressed stream, a member's header)
    tooLarge,                // url: the archive; needed: the bytes written when it was stopped
    notEnoughSpace,          // url: the archive; needed (0 when not known), available: bytes
    cannotWrite,             // url: the archive; detail: the member; tool: the system's reason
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
  static ArchiveServiceError unreadable(FileURL archive, std::string tool, std::string detail) {
    return {Kind::unreadable, std::move(archive), std::move(tool), std::move(detail)};
  }
  static ArchiveServiceError damaged(FileURL archive, std::string member) {
    return {Kind::damaged, std::move(archive), {}, std::move(member)};
  }
  static ArchiveServiceError tooLarge(FileURL archive, std::uint64_t limit) {
    return {Kind::tooLarge, std::move(archive), {}, {}, limit};
  }
  static ArchiveServiceError notEnoughSpace(FileURL archive, std::uint64_t needed, std::uint64_t available) {
    return {Kind::notEnoughSpace, std::move(archive), {}, {}, needed, available};
  }
  static ArchiveServiceError cannotWrite(FileURL archive, std::string member, std::string reason) {
    return {Kind::cannotWrite, std::move(archive), std::move(reason), std::move(member)};
  }

  Kind kind() const { return kind_; }
  const FileURL& url() const { return url_; }
  const std::string& tool() const { return tool_; }
  const std::string& detail() const { return detail_; }
  std::uint64_t needed() const { return needed_; }        // tooLarge, notEnoughSpace
  std::uint64_t available() const { return available_; }  // notEnoughSpace

  bool operator==(const ArchiveServiceError& other) const {
    return kind_ == other.kind_ && url_ == other.url_ && tool_ == other.tool_ && detail_ == other.detail_ &&
           needed_ == other.needed_ && available_ == other.available_;
  }

 private:
  ArchiveServiceError(Kind kind, FileURL url, std::string tool, std::string detail, std::uint64_t needed = 0,
                      std::uint64_t available = 0);
  static std::string describe(Kind kind, const FileURL& url, const std::string& tool, const std::string& detail,
                              std::uint64_t needed, std::uint64_t available);

  Kind kind_;
  FileURL url_;
  std::string tool_;
  std::string detail_;
  std::uint64_t needed_;
  std::uint64_t available_;
};

}  // namespace palvex
