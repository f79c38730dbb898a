#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvex {

using Bytes = std::vector<std::uint8_t>;

// Standard base64 with "=" padding, as byte fields are written in documents.
std::string base64Encode(const Bytes& bytes);
// Strict reader of the padded standard alphabet, the one text base64Encode
// writes for its bytes: unused bits before the padding must be zero. No value
// for anything else.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace palvex
