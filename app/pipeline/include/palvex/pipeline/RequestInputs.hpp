#pragma once

// The files one request works on, known by device and inode, so that none of
// its outputs ever takes the place of one of them, however the paths are
// spelled. Used by the document, PDF and media executors when they place an
// output.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class RequestInputs {
 public:
  // Reads the identity of each input now; inputs that cannot be examined are
  // left out (nothing can be written over them by name either).
  explicit RequestInputs(const std::vector<FileURL>& inputs);

  // Whether `url` leads to the same file as one of the inputs.
  bool contains(const FileURL& url) const;

  // OutputPlacement::resolve, except that a replace answer for a destination
  // that is one of the inputs keeps both: the first free numbered name in the
  // same folder. Throws ExecutionError::cancelled() for a cancel answer.
  std::optional<FileURL> resolve(const FileURL& proposed, std::int64_t remaining, ConflictResolver& resolver,
                                 std::stop_token stop) const;

  // The output of a conversion beside its source: the source's base name
  // with `extension`, or, when that is the source itself, the base name,
  // " (", the text of "media.suffix.converted", ")" and the extension.
  static FileURL convertedBeside(const FileURL& source, std::string_view extension);

 private:
  std::vector<FileIdentity> identities_;
};

}  // namespace palvex
