#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace palvex {

// A record that cannot be written as JSON, for example because one of its
// texts (often a file name) is not UTF-8. The message names the value.
class EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws EncodingError("<what> is not valid UTF-8.") unless `text` is UTF-8.
void requireUTF8(std::string_view text, std::string_view what);

}  // namespace palvex
