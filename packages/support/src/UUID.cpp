/*
 * Makes random identifiers, reads and writes them as 36-character text, and hashes their bytes.
 * Text is accepted just in the 8-4-4-4-12 grouping and is written with capital digits.
 */
#include "palvex/support/UUID.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "palvex/support/Text.hpp"

namespace palvex {

UUID UUID::random() {
  Bytes bytes{};
  size_t filled = 0;
  // A call may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // carries on from what is already filled.
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("The system's random source is unavailable.");
    }
    filled += static_cast<size_t>(n);
  }
  // Marks version 4 here and the variant in byte 8: 0xFF becomes 0x4F here and 0xBF there.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Bytes bytes{};
  size_t out = 0;
  for (size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    // Each group has an even number of digits, so a pair never meets a hyphen position, and the
    // last pair starts at 34, within the 36 characters.
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[out++] = static_cast<std::uint8_t>(high << 4 | low);
    i += 2;
  }
  return UUID(bytes);
}

std::string UUID::string() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes_[i] >> 4]);
    text.push_back(digits[bytes_[i] & 0x0F]);
  }
  return text;
}

}  // namespace palvex

std::size_t std::hash<palvex::UUID>::operator()(const palvex::UUID& id) const noexcept {
  std::size_t value = 1469598103934665603ull;
  for (auto byte : id.bytes()) value = (value ^ byte) * 1099511628211ull;
  return value;
}
